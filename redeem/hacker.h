// The ID-hacking lock-out: with the HACKER option, a caller below sysop level who
// enters an ID that is not valid gets hacker.cfg's account change and leaves the door.
#pragma once

// Apply hacker.cfg, tell the caller and the sysop, log it and end the door with exit
// code -9 (247 as the BBS sees it). Never returns.
[[noreturn]] void hackerlockout();
