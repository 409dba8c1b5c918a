// The door's one way out. Every end of the call, normal or not, comes through here so
// that the terminal is restored, pending output is written and NODE.DAB is closed.
//   - doorexit: end now.
//   - held ends: a road that has taken a paid ID holds the ends that a dropped line,
//     inactivity or time up ask for, finishes its files, then leaves.
#pragma once

[[noreturn]] void doorexit(int code);

// From here on an end asked for through requestend is remembered, not taken: waits for
// a key return at once and output to a dead line is dropped, so the road runs through.
void holdends();
// An end was asked for while ends are held.
bool endheld();
// End now, or, while ends are held, remember the first end asked for and return.
void requestend(int code);
// Stop holding; a remembered end is taken now.
void releaseends();
