// Display files and the small file and text routines.
#pragma once

#include <cstdint>

void printfile(char* name);          // upper-cases name in place
bool fileexists(const char* path);   // wildcards allowed; regular files only
int32_t filesize(const char* path);  // -1 when nothing matches
void trimright(char* text);
uint32_t hextoul(const char* text);
char* commafmt(uint32_t value, char* out);  // out holds at least 14 bytes
