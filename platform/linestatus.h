// Whether the caller is still connected. The line counts as dropped once stdin has
// ended or hung up, a write to stdout has failed, or the BBS sent SIGHUP or SIGTERM.
#pragma once

bool carrierpresent();
void markdropped();  // a read or write found the line gone
void linereset();    // a line that is up again (a new call in the same process: tests)
// A descriptor that turns readable once the line is marked dropped, for the key wait to
// poll beside stdin; -1 when it cannot be had (the wait then polls stdin alone).
int dropwakefd();
