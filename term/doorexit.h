// The door's one way out. Every end of the call, normal or not, comes through here so
// that the terminal is restored, pending output is written and NODE.DAB is closed.
#pragma once

[[noreturn]] void doorexit(int code);
