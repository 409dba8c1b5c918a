// The test drive: a one-time account change for a caller who types the sysop's
// test-drive code, once per caller name, ever (testdrv.dat, testdrv.cfg).
#pragma once

// Check the caller, ask for the code, and record the caller's name in testdrv.dat.
// 1 when the code was right and the name is recorded (applytestdrive must follow:
// from here the door's ends are held until it is done); 0 otherwise.
int entertestdrive();

// Load testdrv.cfg, extend the expiration date, write MODUSER.DAT, notify and log;
// sets `adjusted`.
void applytestdrive();
