// Display files and the small file and text routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbs/fixedtext.h"

// printfile reads a file of this size or more a chunk of this size at a time.
constexpr size_t kPrintChunk = 65536;

// The shared open of a display file: deny-write, with the BBS's retries while another
// node holds it. That open belongs to the BBS layer above this one, so the program's
// top hands it in. What it has to say after its retries goes into lines, said once the
// file is let go again (any output may fill the page and wait for a key).
using DisplayLines = Text<1023>;
using DisplayOpen = int (*)(const char* name, DisplayLines& lines);
void setdisplayopen(DisplayOpen open);

void printfile(char* name);          // upper-cases name in place
bool fileexists(const char* path);   // wildcards allowed; regular files only
int32_t filesize(const char* path);  // -1 when nothing matches
void trimright(char* text);
uint32_t hextoul(const char* text);
char* commafmt(uint32_t value, char* out);  // out holds at least 14 bytes
