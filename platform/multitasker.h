// Multitasker support. Linux has no DESQview; giving up time is the keyboard's
// blocking poll, so an idle door sleeps in the kernel until a key or the timeout.
#pragma once

#include <cstdint>

uint16_t dvquery();   // the DESQview version: always 0 here
void giveslice();     // block briefly (up to 55 ms) unless a key arrives first
