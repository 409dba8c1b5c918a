// The time-slice release, mapped onto the keyboard wait.
#include "platform/multitasker.h"

#include "platform/keyboard.h"

uint16_t dvquery() { return 0; }

void giveslice() { kbwait(55); }
