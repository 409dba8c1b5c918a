// Output to the caller: bytes with line counting and paging, the ^A attribute codes,
// ANSI colour sequences when the terminal takes them, clear-screen and the pause.
#pragma once

#include <cstdint>

void sendchar(char c);
void sendstr(const char* text);
// sendstr for a text that comes in pieces, each ended by a NUL (a display file read a
// chunk at a time). Returns where it stopped: at the NUL; at the first byte not sent
// once aborted was set; or at a ^A just before the NUL, whose code byte is the first
// byte of the next piece. The caller carries that ^A over into the next piece.
const char* sendpiece(const char* text);
void sendraw(const char* text);
void sendfmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void sendrawfmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
uint16_t visiblelen(const char* text);
void setattr(uint8_t a);
// The terminal back to normal whatever curattr says: output that a Ctrl-C cut short
// may have left it in a colour other than the one recorded (a setattr that sent
// nothing while aborted still records its attribute).
void resetattr();
void ctrlacode(uint8_t code);
void clearscreen();
void pausekey();

// Output calls made inside a batch are queued and go out together when the outermost
// call or batch is done: a routine that sends a line byte by byte opens a batch, and
// calls outputdone() after it closes, so the line costs one write.
struct OutputBatch {
    OutputBatch();
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;
};
// Write the queue when no output call is running, and end the call if the line has
// gone meanwhile.
void outputdone();

// Text written straight to standard output, without ^A handling or line counting:
// the few start-up failures use it.
void sendplain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
