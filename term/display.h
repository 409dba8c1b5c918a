// Display files and the small file and text routines.
#pragma once

#include <cstddef>
#include <cstdint>

// printfile reads a file of this size or more a chunk of this size at a time.
constexpr size_t kPrintChunk = 65536;

void printfile(char* name);          // upper-cases name in place
bool fileexists(const char* path);   // wildcards allowed; regular files only
int32_t filesize(const char* path);  // -1 when nothing matches
void trimright(char* text);
uint32_t hextoul(const char* text);
char* commafmt(uint32_t value, char* out);  // out holds at least 14 bytes
