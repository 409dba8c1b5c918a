// The door's shared text files: ntopen, the open-failure report, the two logs, and the
// small date and text routines their lines use.
#pragma once

#include <cstdint>

#include "platform/files.h"

// ntopen access: read only; read and write; write only, appending, creating.
enum NtAccess : unsigned {
    NT_READ = FA_READ,
    NT_RDWR = FA_RDWR,
    NT_APPEND = FA_WRITE | FA_APPEND | FA_CREATE,
};

// Open a text file that other nodes share: deny-write to read, deny-all otherwise,
// with up to 51 attempts while another node holds it.
int ntopen(const char* path, unsigned access, FileError* err = nullptr);

// The report after a failed open: "Can't <step> <name>. Aborting." to the caller, the
// "Couldn't" short message to imsguser, then the pause. step is ntopen, fdopen or nopen.
void openfailreport(const char* step, const char* name);

// ntopen with a text stream attached: the descriptor, or -1 after the open-failure
// report ("ntopen" when the open fails, "fdopen" when the stream cannot be attached).
int ntopentext(const char* name, unsigned access, TextFile& tf);

void logactivity(const char* text);
// Append an entry to zolp_log.txt; false when it could not be written (reported).
bool logvalidation(const char* text);

// The month's abbreviation as datetext writes it: 0 "Jan" to 11 "Dec".
const char* monthabbrev(int index);
// kind 1 weekday, 2 month, 3 day, 4 year; anything else the weekday.
const char* datetext(int kind);
char* shortdate(uint32_t t, char* out);  // "MM/DD/YY"; out holds 9 bytes
void cutlineend(char* text);
void capitalize(char* text);
