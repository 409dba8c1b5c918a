// What the BBS does to an account whose days end, from its ctrl/main.ini (read once,
// deny-none, never written), and each redemption the door offers judged against it: a
// caller who pays must never end below where a caller who never paid stands.
#pragma once

#include <string>

#include "check/checkfiles.h"

// The BBS's account settings that decide it, as main.ini holds them.
struct BbsAccounts {
    bool hasnewlevel = false, hasexpiredlevel = false;
    int newlevel = 0;          // [newuser] level
    int newdays = 0;           // [newuser] expiration_days; 0: never expire
    uint32_t newflags[4] = {}; // [newuser] flags1..flags4, bit 0 = A
    int expiredlevel = 0;      // [expired] level
    uint32_t expiredflags[4] = {};  // [expired] flags1..flags4: taken away on expiry
    // Per security level 0..255 ([level:N]): misc bit 0 sends an expired account to
    // level expireto, bit 1 to validation value set expireto.
    uint32_t misc[256] = {};
    int expireto[256] = {};
};

constexpr uint32_t kExpireToLevel = 1u << 0;
constexpr uint32_t kExpireToValues = 1u << 1;

// main.ini's text into a: sections and keys without regard to case, indented or not,
// "key = value", ';' comments; flags as letters ("ABC") or a bit mask (bit 0 = A).
void parsebbsaccounts(const std::string& text, BbsAccounts& a);

// Read main.ini of r.ctrldir and judge every option of every offered tier, the test
// drive and each special offer that adds days or sets a level: r.expiry, and a warning
// for each redemption after which a caller ends worse off.
void checkexpiry(CheckReport& r);
