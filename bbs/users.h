// User names from the BBS's USER\NAME.DAT: by number, and the number of a name.
#pragma once

#include <cstdint>

// The user's name, "DELETED USER" or "UNKNOWN USER", in a buffer that the next call
// overwrites.
const char* username(uint16_t user);
// The user's number, 0 when the name is not found or the file cannot be read.
uint16_t usernumber(const char* name);
