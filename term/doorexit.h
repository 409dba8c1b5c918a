// The door's one way out. Every end of the call, normal or not, comes through here so
// that the terminal is restored, pending output is written and NODE.DAB is closed.
//   - doorexit: end now.
//   - held ends: a road that has taken a paid ID holds the ends that a dropped line,
//     inactivity or time up ask for, finishes its files, then leaves.
//   - the end's reason: every end that is not the caller's own choice leaves one plain
//     line on stderr, which the BBS puts in its log with the program's name.
#pragma once

[[noreturn]] void doorexit(int code);

// Why the door is about to end, for the sysop: "caller hung up", "time up", ...; plain
// text, the file named where a file is the cause. The latest stands; an end held by
// requestend keeps the reason it was asked for with, unless the door ends some other
// way first (the lock-out). An open failure gives its reason here too, before it is
// known whether the door goes on; an end decided later names its own.
void endreason(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The end that follows is the caller's own choice (Q, or --help): no line for the sysop.
void endbychoice();
// A new call: no reason, no choice.
void endreasonreset();
// The line doorexit writes to stderr for an end with this code: "kivado: node 3: time
// up\n" (without the node before the drop file is read), or an empty text for the
// caller's own choice. Attribute codes and control bytes are left out.
const char* endline(int code);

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
