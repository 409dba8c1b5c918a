// The three ID tiers and their files: 1 = $10 (10$...), 2 = $25 (25$...), 3 = the
// alternate amount from the command line (XX$...).
#pragma once

const char* tiercodelist(int tier);    // 10$code.dat, 25$code.dat, XX$code.dat
const char* tierusedlist(int tier);    // 10$used.dat, ...
const char* tieroptionfile(int tier);  // the tier's own option file, or kivado.cfg
const char* tierthankyou(int tier);    // thankyou.10, thankyou.25, thankyou.xx
double tierprice(int tier);            // 10, 25 or the alternate amount
void settiertext(int tier);            // tiertext: "$10", "$25" or the alternate text
