// The BBS's node records in NODE.DAB: the locked read and the unlocking write of one
// record, the one-line status text of a node, and the list of active nodes.
#pragma once

#include <cstdint>

// One 15-byte record, field by field (the file's bytes are little-endian).
struct NodeRecord {
    uint8_t state;
    uint8_t errcount;
    uint8_t activity;
    uint16_t usernum;
    uint16_t bps;
    uint16_t nodeflags;
    uint16_t actarg;
    uint32_t extdata;
};

enum : uint16_t {
    NF_ANONYMOUS = 0x0001,
    NF_INTERRUPT = 0x0004,
    NF_USERMSG = 0x0008,
    NF_NOMSGS = 0x0010,
    NF_NODEMSG = 0x0800,
};

enum : uint8_t {
    NS_INUSE = 3,
    NS_HIDDEN = 4,  // in use, shown as in use to sysops only
};

// Read node n's record; with lock, its 15 bytes are locked first. False after 100
// failed attempts (reported): the record must then not be written back.
bool readnode(uint8_t n, NodeRecord& record, bool lock);
// Write node n's record and release its lock.
void writenode(uint8_t n, const NodeRecord& record);
// Set or clear flags of node n under the record lock, when the locked read succeeds.
void changenodeflags(uint8_t n, uint16_t set, uint16_t clear);

void shownode(uint8_t n, const NodeRecord& record);
// The other active nodes (and this one with showself); their count. A Ctrl-C ends
// the list: the count is then of the nodes shown so far.
uint16_t listnodes(bool showself);
