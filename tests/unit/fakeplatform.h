// The fake platform for unit tests: scripted keys on stdin, captured bytes on stdout, a
// clock the test moves (a wait with no key due moves it by the wait's timeout, so a
// 300-second limit takes no real time), and the door's end turned into an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeExit {
    int code;
};

struct FakeKey {
    int64_t atms;       // fake time (ms since the test's start) when the bytes arrive
    std::string bytes;
};

struct Fake {
    int64_t nowms = 0;            // ms since the test's start
    int64_t epoch = 789048000;    // seconds: the test's start (Mon 2 Jan 1995, 12:00 UTC)
    std::string out;              // every byte written to stdout
    std::string err;              // every byte written to stderr
    size_t outbeforeerr = 0;      // the bytes stdout had been given when stderr got its first
    std::vector<FakeKey> keys;    // still to arrive, in order
    bool hangup = false;          // stdin has reached its end
    int writes = 0;               // write() calls on stdout
    int failwriteat = 0;          // make this write() call (1-based) fail with EIO
};

extern Fake fake;

// Install the fake into the system-call table and reset the door's state.
void fakeinstall();
// Put the real calls back.
void fakeremove();

// Queue keys: now, or after ms of fake time.
void keys(const std::string& bytes, int64_t afterms = 0);

// Run f; return the exit code if it ended the door, or -1 if it returned.
template <typename F>
int runs(F f) {
    try {
        f();
    } catch (const FakeExit& e) {
        return e.code;
    }
    return -1;
}

// A fresh call: CallData and the door state zeroed, ANSI colour, 24 rows, attribute 7.
void freshcall(uint8_t termflags = 3, uint8_t rows = 24);

// What was written since the last take, and clear it.
std::string takeout();

// A scratch directory for the test, made empty, and the working directory moved there.
std::string scratchdir(const std::string& name);

// The door's texts as they read in messages: each "^A" becomes the byte 0x01. Keeps
// test texts clear of hex escapes that swallow the next letter ("\x01B" is 0x1B).
std::string ctla(const std::string& text);
