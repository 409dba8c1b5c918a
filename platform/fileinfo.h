// What kivado-check needs to know of files beyond their bytes: when a file was last
// written, the real path of a directory, and the names a directory lists; and the
// directories it makes for its web page.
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

// A new directory at path, mode 0700 (less the umask), in a parent that must exist;
// names taken as written, without the case-blind lookup. False with errno set when it
// cannot be made (EEXIST when something of that name is there).
bool makedirectory(const char* path);
// Remove an empty directory; false with errno set when it cannot.
bool removedirectory(const char* path);
// Rename a directory in one step, names as written; false with errno set when it cannot.
bool renamedirectory(const char* from, const char* to);
