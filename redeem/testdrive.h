// The test drive: a one-time account change for a caller who types the sysop's
// test-drive code, once per caller name, ever (testdrv.dat, testdrv.cfg).
#pragma once

#include <cstdint>

#include "redeem/options.h"

// The head of testdrv.dat: the code line (limit 10) and the subscriber level line
// (limit 3). False when the file lacks either line; the level line is read only after
// a code line.
bool readdrivehead(TextFile& tf, Text<10>& code, int16_t& level, LineWatch* watch = nullptr);
// One caller name of the list after the head (limit 25).
bool readdrivename(TextFile& tf, Text<25>& name, LineWatch* watch = nullptr);

// Check the caller, ask for the code, and record the caller's name in testdrv.dat.
// 1 when the code was right and the name is recorded (applytestdrive must follow:
// from here the door's ends are held until it is done); 0 otherwise.
int entertestdrive();

// Load testdrv.cfg, extend the expiration date, write MODUSER.DAT, notify and log;
// sets `adjusted`.
void applytestdrive();
