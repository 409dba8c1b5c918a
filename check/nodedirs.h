// kivado-check's look into the BBS's node directories: an account change (MODUSER.DAT,
// or the MODUSER.TMP the door writes it as before the rename) left in the directory of
// a node that runs no program, which the BBS will never apply, told with what it would
// change and, from the node's XTRN.DAT, whose call it came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/facts.h"

// One small file of a node directory, read whole, deny-none, never written.
struct NodeFile {
    bool present = false;     // a name that matches it in any letter case is there
    bool readable = false;    // and it was read
    std::string path;         // as found
    std::string why;          // why it could not be read
    int64_t modified = 0;     // its last write, seconds since 1970; 0: cannot be told
    std::string bytes;
};

// MODUSER.DAT or MODUSER.TMP, its lines read as the BBS reads them.
struct NodeChange {
    NodeFile file;
    int lines = 0;                   // the lines it holds, 17 when whole
    std::vector<std::string> words;  // what it would change: "level 60", "credits +1000", ...
};

// XTRN.DAT: the caller the BBS wrote it for, read as the door reads it.
struct NodeCaller {
    NodeFile file;
    int lines = 0;            // the lines it holds, counted up to line 17
    std::string name;         // line 1
    int user = 0;             // line 17
};

struct NodeDir {
    int node = 0;
    std::string dir;          // where it is; when missing, where a stock BBS keeps it
    bool listed = false;      // the directory is there and could be listed
    std::string why;          // why not
    NodeChange moduser, tmp;  // MODUSER.DAT, MODUSER.TMP
    NodeCaller caller;        // XTRN.DAT
};

struct NodeDirs {
    bool looked = false;      // node.dab was read, and its records named the nodes
    std::string why;          // why the directories were not looked into
    std::vector<NodeDir> nodes;
};

// The node directories of the BBS whose control directory is ctrldir: <ctrl>/../nodeN,
// names matched without regard to case, for N = 1 .. the records of node.dab, as a
// stock install lays them out and as the checker finds the drop files of running nodes.
NodeDirs readnodedirs(const std::string& ctrldir);

enum class NodeFindingKind {
    Unapplied,   // MODUSER.DAT that the BBS never applied: a caller to check and serve
    Unfinished,  // MODUSER.TMP: the door stopped while it wrote the change
    CannotTell,  // a directory or file that could not be read, said rather than passed over
};

struct NodeFinding {
    int node;                 // 0: all of the nodes
    NodeFindingKind kind;
    std::string text;         // one line, what happened and what to do
    std::string path = "";    // the change file, or what could not be looked into; empty for node 0
    std::string caller = "";  // the caller XTRN.DAT names for the change, as it holds it; empty: not told
    int64_t written = 0;      // the change file's last write, seconds since 1970; 0: not told
};

// The findings, given which nodes run an external program now (from node.dab, read
// before and after the directories). A change in the directory of a node that runs a
// program is none, since that program may still end normally and the BBS apply it;
// unless it was there before that program started, which the BBS would have taken
// away had the program been one that changes accounts.
std::vector<NodeFinding> judgenodedirs(const NodeDirs& d, const std::vector<CheckRunning>& running);

// The look as the checker takes it on b.ctrldir: node.dab's running nodes read into
// b.running (readrunning) before and after the directories, and the findings. When
// either reading fails, a change anywhere cannot be told from one still to be applied.
std::vector<NodeFinding> checknodedirs(CheckBbs& b);

// The warnings of the findings: each change left unapplied or unfinished at its file,
// each node that could not be looked into at its directory or file (the first few, the
// rest counted). Node 0's "not looked into" is none: node.dab's own warning, or the
// missing control directory, already says it.
Warnings nodechangewarnings(const std::vector<NodeFinding>& f);
