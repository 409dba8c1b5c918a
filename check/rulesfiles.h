// The rules on single files' facts that the readers leave to judge: the test drive
// offered without its block, profit2.dat of the wrong length, and a tier running out of
// IDs.
#pragma once

#include "check/facts.h"
#include "check/findings.h"

// testdrv.dat offers the test drive while testdrv.cfg, its account change, is missing.
Warnings ruledriveblock(const CheckDrive& drive, const CheckBlock& testdrive);

// profit2.dat read whole but not one record long: the door counts no sale in it.
Warnings ruleprofitlength(const CheckProfit& profit);

// A warning for each tier whose code list is there but holds fewer than low IDs never
// sold (none left, or running out), so the sysop imports more before callers are
// refused. low -1: none asked for.
Warnings rulelowstock(const CheckList lists[3], const CheckStock stock[3], long low);
