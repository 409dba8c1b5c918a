// Small helpers the unit tests share: whole files in and out, the pause prompt as it
// looks once erased, and little-endian fields of binary records built by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// "[Hit a key] " and the twelve "\b \b" that erase it.
inline std::string erased() {
    std::string s = "[Hit a key] ";
    for (int i = 0; i < 12; i++) s += "\b \b";
    return s;
}

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}
inline void putd(Bytes& b, size_t at, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put(b, at, bits, 8);
}
inline uint64_t get(const Bytes& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | b[at + i];
    return v;
}
inline double getd(const Bytes& b, size_t at) {
    uint64_t bits = get(b, at, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
