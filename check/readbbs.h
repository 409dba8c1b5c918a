// The readers of the BBS's own files, read and never written: its control directory,
// node.dab (the nodes whose users run an external program, and each node's XTRN.DAT for
// since when), the door's command line in xtrn.ini, and main.ini's account values.
#pragma once

#include <string>
#include <vector>

#include "check/facts.h"

// The control directory: b.ctrldir as given (--ctrl), else $SBBSCTRL, else ../../ctrl
// (the door in xtrn/<its folder> of the BBS); one that holds node.dab in any letter
// case. A given one (or $SBBSCTRL) without it is warned of. b.ctrldir is left empty
// when none is found.
void findctrldir(CheckBbs& b);

// A node record of node.dab that says its user runs an external program.
struct NodeRunning {
    int node;
    int user;
};
// The records of node.dab's bytes (15 each, nodes 1 to 255) whose node is in use or
// hidden with activity 8 and a program number: which program is not told, as the
// record's number indexes the BBS's own table.
std::vector<NodeRunning> runningnodes(const std::string& bytes);

// Read node.dab, with no share lock as the BBS reads it, and add to b.running each node
// whose user runs an external program, with its XTRN.DAT's last write as its start; a
// node already there with the same start is not added twice, so that two readings give
// every door seen in either. s notes how node.dab came out, and b.nodesread whether this
// read of it went well; a failure is warned of in w unless told says it was already.
// False when there is no control directory or node.dab cannot be read.
bool readrunning(CheckBbs& b, FileState& s, Warnings& w, bool told);

// The amount on the door's command line in ctrldir/xtrn.ini: the first program whose
// command's first word ends in "kivado" and whose startup_dir (relative to the control
// directory when not absolute) is the working directory, its first argument read as the
// door reads it. 0 when none is found or the argument is no amount. program gets its
// section name, byhand whether an option word after the amount is BYHAND.
int xtrnamount(const std::string& ctrldir, std::string* program = nullptr, bool* byhand = nullptr);

// b.ctrldir found, node.dab read the first time, b.altamount from xtrn.ini when
// --amount did not give it, and whether the door's command line there has BYHAND.
void readbbs(CheckBbs& b);

// main.ini's text into a: sections and keys without regard to case, indented or not,
// "key = value", ';' comments; flags as letters ("ABC") or a bit mask (bit 0 = A).
void parsebbsaccounts(const std::string& text, BbsAccounts& a);

// The BBS's main.ini in ctrldir, read once, deny-none, never written; m.unknown says why
// its values cannot be had.
void readmainini(CheckMainIni& m, const std::string& ctrldir);
