// The process: its standard descriptors, its one environment variable and its end.
#pragma once

// Open /dev/null on any of descriptors 0, 1 and 2 that is closed, so a shared file
// can never land on one of them.
void guardstdio();

// The value of an environment variable, or nullptr.
const char* envvalue(const char* name);

// This process's number, for names no other process picks at the same moment.
long processid();

// What a standard descriptor (0 or 1) is, when it cannot be the caller's line: nullptr
// for a terminal, a pipe or a socket; otherwise a short text for the sysop ("closed",
// "/dev/null", "a regular file", "a directory", "a device that is not a terminal").
const char* notaline(int fd);

// Write a whole text to a standard descriptor (1 or 2), as it is. One try per part:
// an error other than EINTR gives up and returns false, so a stderr on a closed or full
// descriptor can never hold the door up.
bool writestd(int fd, const char* text);

// End the process with an exit code (-9 reaches the BBS as 247). Only the door's one
// way out calls this, after it has restored the terminal and written its output.
[[noreturn]] void processexit(int code);
