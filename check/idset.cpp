// slotid: the digits of an ID from its place among the sets' bits.
#include "check/idset.h"

namespace {
const long kBase[8] = {0, 0, 10, 110, 1110, 11110, 111110, 1111110};
}

std::string slotid(long slot) {
    int n = 7;
    while (slot < kBase[n]) n--;
    std::string s(static_cast<size_t>(n), '0');
    long v = slot - kBase[n];
    for (int i = n - 1; i >= 0; i--, v /= 10) s[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
    return s;
}
