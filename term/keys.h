// Key input: hot keys, the wait with its time limits, the carrier check and the
// prompts built on them (yes/no, a key out of a set, a number, a hot-key menu line).
#pragma once

#include <cstdint>

enum : uint16_t {
    WK_UPPER = 0x0001,   // return a-z as A-Z
    WK_DIGITS = 0x0004,  // only digits and control bytes
    WK_LETTERS = 0x0400, // only letters and control bytes
};

uint8_t pollkey();
uint8_t waitkey(uint16_t mode);
uint16_t waitkeyof(char* keys, int16_t max);
int16_t asknum(int16_t max);
bool askyes(const char* question);
bool askno(const char* question);
void hotkeymenu(const char* text);
void checktime();
void checkcarrier();
void yieldslice();
void putkey(uint8_t k);

// Run a hot-key action: save the interrupted output line, run it on a line of its
// own, then draw the line again with its colours.
void hotkeyaction(void (*action)());

// What the hot keys do. The actions live above the terminal (node messages, the node
// list), so the program's top hands them in at start-up; a key whose action is not
// set is dropped like a handled one.
struct HotKeys {
    void (*nodemsg)();   // Ctrl-P: a message to another node
    void (*nodelist)();  // Ctrl-U: the list of nodes, this one included
};
void sethotkeys(const HotKeys& actions);
