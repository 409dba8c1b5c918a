// Short messages for users: appended to the user's file in the BBS's MSGS directory.
#pragma once

#include <cstdint>

void putusermsg(uint16_t user, const char* text);
