// Output to the caller: bytes with line counting and paging, the ^A attribute codes,
// ANSI colour sequences when the terminal takes them, clear-screen and the pause.
#pragma once

#include <cstdint>

void sendchar(char c);
void sendstr(const char* text);
void sendraw(const char* text);
void sendfmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void sendrawfmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
uint16_t visiblelen(const char* text);
void setattr(uint8_t a);
void ctrlacode(uint8_t code);
void clearscreen();
void pausekey();

// Text written straight to standard output, without ^A handling or line counting:
// the few start-up failures use it.
void sendplain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
