// Messages between users and nodes: short messages for users and one-line messages for
// nodes, each a text file in the BBS's msgs directory with a waiting flag in the
// recipient's node record.
#pragma once

#include <cstdint>

// Append a short message for a user and flag the nodes the user is on.
void putusermsg(uint16_t user, const char* text);
// Show and empty what waits for the user, and clear this node's flag.
void showusermsgs(uint16_t user);
// Append a message for node n and flag it.
void putnodemsg(uint16_t n, const char* text);
// Show and empty what waits for this node.
void shownodemsgs();
// At start-up: what waits for the caller and the node; an interrupted node ends here.
void syncnode();
// The Ctrl-P dialogue: a one-line message to another node or to all of them.
void sendnodemsg();
