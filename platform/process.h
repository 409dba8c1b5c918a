// The process: its standard descriptors, its one environment variable and its end.
#pragma once

// Open /dev/null on any of descriptors 0, 1 and 2 that is closed, so a shared file
// can never land on one of them.
void guardstdio();

// The value of an environment variable, or nullptr.
const char* envvalue(const char* name);

// This process's number, for names no other process picks at the same moment.
long processid();

// End the process with an exit code (-9 reaches the BBS as 247). Only the door's one
// way out calls this, after it has restored the terminal and written its output.
[[noreturn]] void processexit(int code);
