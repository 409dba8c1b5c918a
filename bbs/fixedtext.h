// Text<N>: a NUL-terminated text of at most N characters in a fixed array. Every copy
// into a record field goes through it, so no copy can overrun the field; the copy
// routines say whether the whole source fitted.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

template <size_t N>
struct Text {
    char s[N + 1] = {};

    static constexpr size_t capacity = N;

    const char* c_str() const { return s; }
    char* data() { return s; }
    size_t len() const { return std::strlen(s); }
    bool empty() const { return s[0] == 0; }
    void clear() { s[0] = 0; }

    // Copy at most n bytes of src (stopping at its NUL); false when bytes were cut.
    bool setn(const char* src, size_t n) {
        size_t i = 0;
        for (; i < n && i < N && src[i]; i++) s[i] = src[i];
        s[i] = 0;
        return i == n || src[i] == 0;
    }
    bool set(const char* src) { return setn(src, static_cast<size_t>(-1)); }

    bool append(const char* src) {
        size_t used = len();
        size_t i = 0;
        for (; used + i < N && src[i]; i++) s[used + i] = src[i];
        s[used + i] = 0;
        return src[i] == 0;
    }

    bool fmt(const char* f, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, f);
        int n = std::vsnprintf(s, N + 1, f, ap);
        va_end(ap);
        return n >= 0 && static_cast<size_t>(n) <= N;
    }
};
