// The stock of subscription IDs: counting a tier's unused IDs, and importing the
// billing service's SID?????.ZOL lists into a tier's code list.
#pragma once

#include "redeem/options.h"

// What a code list holds, as ID entry and the count read it: lines of at most 23
// bytes (a longer line counts as several), a last line without its line end left out.
// The counts are as wide as a long, wider than any code list grows.
struct StockCount {
    long unused;  // lines that are not the used mark, an empty one included
    long used;    // lines marked used
};

// Count an open code list from where its stream stands; the watch, when given, is
// told each piece read, and whether it was taken comes from the piece itself.
StockCount countcodes(TextFile& tf, LineWatch* watch = nullptr);
// Whether a piece read from a code list is a line the list's readers take.
bool listlinetaken(const LinePiece& piece);

// Show how many IDs of the tier are still unused. 1, or -1 when the list cannot be
// opened (reported).
int countunused(int tier);
// Ask for a list file's path and append its IDs to the tier's code list: each line of
// 6 or 7 digits (blanks around them cut) as those digits and a line end; other lines
// are skipped, and counted unless blank. An ID the code list or the used list holds
// already, or that came earlier in the file, is skipped and counted apart. Shows how
// many IDs went in, how many lines were skipped and how many IDs the list held. 1 after
// a copy; 0 when nothing was typed, a file cannot be opened, read, cut or written, or
// the code list has a Ctrl-Z before its end (reported).
int importids(int tier);
