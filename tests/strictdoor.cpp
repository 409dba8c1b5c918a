// Linked into kivado-strict, the door that the end-to-end tests run: a wait for a key
// that finds a shared file held ends it at once, with a message naming the file and the
// line on the screen, where the door for callers would only count the wait and go on.
// Its clock is the tests' (testclock.cpp): KIVADO_TEST_CLOCK sets the moment it starts at.
#include "platform/files.h"

namespace {

const bool strict = (setheldatwait(HeldAtWait::Abort), true);

}  // namespace
