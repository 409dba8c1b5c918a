// What kivado-check needs to know of files beyond their bytes: when a file was last
// written, the real path of a directory, and the names a directory lists.
#pragma once

#include <cstddef>
#include <cstdint>

// The time of the last write to the file (names resolved case-blind, as fileopen
// does), in whole seconds since 1970, rounded down. False when it cannot be told.
bool filemodified(const char* dospath, int64_t* secs);

// The absolute path of a directory with every link and every "." and ".." resolved;
// false when it does not exist or does not fit in n bytes.
bool realdirectory(const char* path, char* out, size_t n);

// Every name in the directory but "." and "..", handed to take one by one. False when
// the directory cannot be read.
bool eachname(const char* dir, void (*take)(void* ctx, const char* name), void* ctx);
