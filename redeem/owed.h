// owed.dat: the callers who paid (their ID is taken) and were not served, one line a
// debt, so that the door serves the caller at the next call without reading the logs.
// A line: "STATE ID TIER TIERTEXT USERNUM WHEN NAME" and CR LF; STATE OWED or PAID.
#pragma once

#include <cstdint>
#include <vector>

#include "bbs/fixedtext.h"

inline constexpr char kOwedFile[] = "owed.dat";

struct Debt {
    bool owed = true;   // OWED; false: PAID (a door took it to serve it)
    Text<7> id;         // as the logs' entry shows it, 1 to 7 digits
    int tier = 1;       // 1 $10, 2 $25, 3 the alternate amount
    Text<7> tiertext;   // the tier's text when the ID was taken: "$10", "$15"
    uint16_t usernum = 0;
    uint32_t when = 0;  // the moment of the [NO OPTION] entry
    Text<25> name;
    long at = -1;       // the line's offset in owed.dat, once read from it
    Text<80> line;      // the line as read, without its line end
};

// One line without its line end into d; false when it is no line of this form, with
// why (when given) in words for the sysop. The door and kivado-check read a line alike.
bool parsedebt(const char* line, Debt& d, const char** why = nullptr);
// The line of d without its line end.
void debttext(const Debt& d, Text<80>& out);

// Append d as an OWED line in one write, owed.dat held deny-all (created when missing).
// False when it could not be written (a failed write leaves the file as it was).
bool appenddebt(const Debt& d);

// The caller's debts still owed: the IDs whose last line in owed.dat is OWED with this
// user number and name, in the file's order. False when owed.dat exists and cannot be
// read (another node held it through every retry): nothing is known then.
bool owedto(uint16_t usernum, const char* name, std::vector<Debt>& out);

// Whether the sysop lists id in served.txt (read deny-write, briefly). known is false
// when served.txt exists and cannot be read: the door then serves nothing on a guess.
bool servedbyhand(const char* id, bool& known);

// Take a debt to serve it: owed.dat held deny-all, the line at d.at re-read and found
// still OWED and the same text, then PAID written over OWED in one write.
enum class DebtMark {
    Marked,    // PAID is on the file: this door serves it
    Taken,     // the line is PAID or changed: another door took it first
    Failed,    // the write failed (a full disk): the line is still OWED
    Unopened,  // owed.dat could not be opened
};
DebtMark markpaid(const Debt& d);
