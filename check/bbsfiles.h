// The BBS around the door, as kivado-check sees it: its control directory, the nodes
// whose users run an external program now (node.dab, and each node's XTRN.DAT for
// since when), and the door's command line among the BBS's programs (xtrn.ini).
#pragma once

#include <string>

#include "check/checkfiles.h"

// The control directory: r.ctrldir as given (--ctrl), else $SBBSCTRL, else ../../ctrl
// (the door in xtrn/<its folder> of the BBS); one that holds node.dab in any letter
// case. A given one (or $SBBSCTRL) without it is warned of. r.ctrldir is left empty
// when none is found.
void findctrldir(CheckReport& r);

// Read node.dab, with no share lock as the BBS reads it, and add to r.running each node
// whose user runs an external program (in use or hidden, activity 8 with a program
// number); a node already there with the same start is not added twice, so that two
// readings give every door seen in either. Which program a node runs is not told: the
// record's program number indexes the BBS's own table. False when there is no control
// directory or node.dab cannot be read (warned of once).
bool readrunning(CheckReport& r);

// The amount on the door's command line in ctrldir/xtrn.ini: the first program whose
// command's first word ends in "kivado" and whose startup_dir (relative to the control
// directory when not absolute) is the working directory, its first argument read as the
// door reads it. 0 when none is found or the argument is no amount. program gets its
// section name.
int xtrnamount(const std::string& ctrldir, std::string* program = nullptr);

// r.ctrldir found, and r.altamount from xtrn.ini when --amount did not give it.
void findbbs(CheckReport& r);
