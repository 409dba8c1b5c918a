// kivado.cfg: it must be there for the door to run. Past its first line it holds the
// default subscription options, which the option reader opens on its own.
#pragma once

// Open and read kivado.cfg; ends the door (exit code 0) when it cannot.
void loadconfig();
