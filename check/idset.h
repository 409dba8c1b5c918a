// Sets of subscription IDs as bits: an ID is 1 to 7 digits, and "0123" is not "123", so
// its bit is found by its length and value (11,111,110 bits, 1.4 MB a set). A set costs
// nothing until its first ID is put in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr long kIdSlots = 11111110;  // 10 + 100 + ... + 10,000,000
constexpr size_t kIdWords = (kIdSlots + 63) / 64;

struct IdSet {
    std::vector<uint64_t> w;
};

// The slot of an ID of 1 to 7 digits, or -1 for any other text (none a caller can type).
inline long idslot(const char* p, size_t n) {
    static constexpr long base[8] = {0, 0, 10, 110, 1110, 11110, 111110, 1111110};
    if (n < 1 || n > 7) return -1;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned d = static_cast<unsigned char>(p[i]) - '0';
        if (d > 9) return -1;
        v = v * 10 + d;
    }
    return base[n] + v;
}
inline long idslot(const std::string& id) { return idslot(id.data(), id.size()); }
// The ID of a slot, as its digits.
std::string slotid(long slot);

inline bool has(const IdSet& s, long slot) {
    return !s.w.empty() && (s.w[static_cast<size_t>(slot) >> 6] >> (slot & 63) & 1) != 0;
}

// Put the ID in; whether it was in already.
inline bool put(IdSet& s, long slot) {
    if (s.w.empty()) s.w.assign(kIdWords, 0);
    uint64_t& word = s.w[static_cast<size_t>(slot) >> 6];
    uint64_t bit = uint64_t{1} << (slot & 63);
    bool was = (word & bit) != 0;
    word |= bit;
    return was;
}

// The set's 64 slots from slot 64 * i on; 0 for a set still empty.
inline uint64_t word(const IdSet& s, size_t i) { return s.w.empty() ? 0 : s.w[i]; }
