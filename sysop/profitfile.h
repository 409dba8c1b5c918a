// profit2.dat: the door's sales statistics, one 717-byte record, read and written field
// by field at fixed little-endian offsets (never by copying a struct).
#pragma once

#include <cstdint>

#include "bbs/fixedtext.h"

constexpr long kProfitSize = 717;

struct MonthProfit {
    int16_t year;
    int32_t redeemed;
    int16_t percent;   // the billing service's share of the price, in %
    double profit;
};

struct TierProfit {
    MonthProfit months[12];  // January first
    double totalprofit;
    Text<26> lastuser;
    int32_t lastdate;  // the door's unsigned 32-bit clock, stored signed: read it as uint32_t
};

struct ProfitRecord {
    TierProfit tiers[3];  // $10, $25, the alternate amount
    int32_t count10, count25, countxx;
    double grandprofit;
    int32_t grandcount;
};

// The record's bytes from an open profit2.dat, and the file's length in len: false
// when the file is not one whole record (a full disk or a bad copy would put figures
// in the wrong places).
bool readprofit(int fd, uint8_t bytes[kProfitSize], long& len);

void decodeprofit(const uint8_t bytes[kProfitSize], ProfitRecord& r);
void encodeprofit(const ProfitRecord& r, uint8_t bytes[kProfitSize]);

// Make profit2.dat anew: every month this year at 25 %, no sales; a sysop then edits
// it in create mode. 1, or -1 when the
// file could not be opened (reported).
int createprofit();
// The same at start-up, only when profit2.dat is missing or empty: whether it is, is
// decided while the file is held, so a door that found it missing a moment ago keeps
// the record another node has made since (and counted sales in). 1 when it made the
// record, 0 when one was there, -1 when the file could not be opened (reported).
int createprofitifmissing();

// The report after profit2.dat failed to open.
void profitopenfail();
