// The carrier flag. It is written from the console, the keyboard and the signal
// handlers and read by the door's carrier check.
#include "platform/linestatus.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t dropped = 0;
}

bool carrierpresent() { return dropped == 0; }
void markdropped() { dropped = 1; }
void linereset() { dropped = 0; }
