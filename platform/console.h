// Output to the caller: a byte stream on stdout. Bytes are collected in one buffer and
// written when the door is about to wait, at the end of each top-level output call, or
// when the buffer fills, so a long text costs a few write() calls, not one per byte.
#pragma once

#include <cstddef>

void coninit();           // at start-up: no output post-processing by a tty
void conrestore();        // the output modes stdout had before coninit
void conput(char c);      // queue one byte; LF goes out as CR LF
void conputs(const char* s);  // queue a text as it is, each LF as CR LF
void conputrun(const char* s, size_t n);  // queue n bytes, none of them an LF, at once
void conflush();          // write what is queued; a failed write drops the line
size_t conpending();      // bytes queued and not yet written
