// The warnings of kivado-check, each with its file and line, and the lists of them that
// its readers and rules give: of a kind that may come millions of times (a line of a code
// list, an ID) the first few are kept and the rest only counted.
#pragma once

#include <string>
#include <vector>

struct CheckWarning {
    std::string file;
    int line;          // 0: the file as a whole
    std::string text;
    std::string kind;  // the kind it is capped under (see warnkind); empty: none
};

// A kind of warning that came more often than is kept: the first few are in the list,
// the rest only counted here.
struct CheckCapped {
    std::string kind;  // e.g. "10$code.dat: lines no caller can type"
    long total;        // all of them, the kept ones included
};

// How many warnings of one kind, and findings of one list, are kept to be shown.
constexpr long kKeptOfAKind = 10;
// The IDs to check and serve and the stray marks are each one to act on: the listing's
// reconciliation keeps more of them than of the warnings, and counts the rest.
constexpr long kKeptToActOn = 1000;

struct Warnings {
    std::vector<CheckWarning> kept;   // in the order they came
    std::vector<CheckCapped> capped;  // the kinds, in the order each first came
    long notkept = 0;                 // counted under their kind, not kept
};

// A warning about the file, at a line of it (0: the file as a whole).
void warn(Warnings& w, const std::string& file, int line, const std::string& text);
// A warning of a kind: the first kKeptOfAKind of the kind are kept, the rest counted. The
// kind names the file too, e.g. "10$code.dat: lines no caller can type".
void warnkind(Warnings& w, const std::string& kind, const std::string& file, int line, const std::string& text);
// n more warnings of the kind, past the kept ones: only counted.
void countmore(Warnings& w, const std::string& kind, long n);
// from's warnings after to's, in their order. A kind belongs to the one reader or rule
// that gives it (its name says whose), so the two lists' caps need no joining.
void append(Warnings& to, const Warnings& from);
// Every warning, the ones only counted included.
long warningtotal(const Warnings& w);
