// The door's one way out. Every end of the call, normal or not, comes through here so
// that the terminal is restored, pending output is written and NODE.DAB is closed.
//   - doorexit: end now. It writes nothing to stderr: the ends of a caller's session are
//     in the BBS's log (the hang-up), the door's logs and its short messages.
//   - held ends: a road that has taken a paid ID holds the ends that a dropped line,
//     inactivity or time up ask for, finishes its files, then leaves.
//   - setupfault: a fault of the start that keeps the door from serving anyone, told in
//     one plain line on stderr, which the BBS logs and also shows the caller.
#pragma once

[[noreturn]] void doorexit(int code);

// A set-up fault, found now: one plain line on stderr at once, before the door says
// anything about it on the screen, then a fresh line for the caller. The BBS logs the
// line with the program's name and, translating, sends the same bytes on to the
// caller with the line end turned into a NUL: without the fresh line the door's own
// text would run on after it. No "kivado:" of its own (the BBS adds it) and no node.
// Control bytes are left out, so the line stays one line whatever a path holds. One
// try at the write: a stderr that is gone can never hold the door up.
void setupfault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same line where the door shows the caller nothing after it (standard output is
// no line to the caller, or cannot be written).
void setupfaultonly(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// From here on an end asked for through requestend is remembered, not taken: output to
// a dead line is dropped and the waits for a key do not wait, so the road runs through.
// A wait first takes the keys that the line left (typed before it went), then answers
// Enter.
void holdends();
// An end was asked for while ends are held: the waits no longer wait.
bool endasked();
// A wait found none of the caller's keys left and answered Enter in the caller's
// place; from here endheld is true.
void endanswered();
// An end is held and has answered a wait: what the wait ended was not ended by the
// caller, so its entry is not to be taken as the caller's.
bool endheld();
// End now, or, while ends are held, remember the first end asked for and return.
void requestend(int code);
// Stop holding; a remembered end is taken now.
void releaseends();
