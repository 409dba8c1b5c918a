// The reader of a tier's code list and used list, read as one moment, and the second read
// of a list for the lines of the few IDs the findings name. What is kept is a set of bits
// per ID, never the lines (see idset.h).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "check/blockread.h"
#include "check/facts.h"

// One ID where a second read found it.
struct IdAt {
    std::string file;
    int tier;
    long line;
    bool used;   // in the used list, not the code list
};

// What the findings want of the second reads of the lists.
struct PlacesWanted {
    std::vector<long> twice;           // the IDs (slots) whose places are wanted
    bool codes[3] = {}, used[3] = {};  // the lists to read again
    bool unjudged[3] = {};             // in the used list: the lines of its IDs that judged lacks
    const IdSet* judged = nullptr;     // the log's, per tier
    const std::set<std::string>* served = nullptr;  // IDs whose lines are not wanted among those (served.txt)
};

// What the second reads found.
struct ListPlaces {
    std::vector<std::vector<IdAt>> twice;     // per wanted slot: its first kKeptOfAKind places
    std::vector<UsedLine> unjudged[3];        // the first kKeptToActOn lines of IDs without an entry
    long unjudgedlines[3] = {0, 0, 0};        // and how many there are
    long unjudgedserved = 0;                  // the lines of such IDs that served lists
};

// Read the lists again, in the order of the first read (each code list, then its used
// list), for what is wanted.
ListPlaces readplaces(const CheckList lists[3], const PlacesWanted& want);

// Read the tier's code list and used list (cl.tier set; the names are the tier's) into
// cl: the counts as the door counts them, the sets of IDs, the marks, the lines in
// flight, and the lists' own warnings.
void readtier(CheckList& cl);

// The second read of a list for the lines of the few findings: each line that holds an
// ID a caller can type goes to take with its slot and line. The file is held for this
// one read again: a code list a block at a time, a used list not at all (it is only
// appended to). What the first read warned of is not warned of again.
template <typename Take>
void readlines(const std::string& name, bool codes, Take take) {
    Warnings scratch;
    FileReading f;
    if (!openreading(f, name.c_str(), scratch, nullptr)) return;
    if (codes) {
        holdblockwise(f, -1);
    } else {
        letgo(f);
    }
    eachpiece(
        f, codes ? kListRoom : kUsedRoom, nullptr,
        [&](const Piece& p, long line, bool) {
            if (!p.lineend && p.fileend) return;
            long slot = idslot(p.text, comparedlen(p));
            if (slot >= 0) take(slot, line);
        },
        [&](const char* p, long line) {
            long slot = sevendigits(p);
            if (slot >= 0) take(slot, line);
            return slot >= 0 || std::memcmp(p, "*USED* \r\n", 9) == 0;
        });
    closereading(f);
}
