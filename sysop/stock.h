// The stock of subscription IDs: counting a tier's unused IDs, and importing the
// billing service's SID?????.ZOL lists into a tier's code list.
#pragma once

// Show how many IDs of the tier are still unused. 1, or -1 when the list cannot be
// opened (reported).
int countunused(int tier);
// Ask for a list file's path and append its IDs to the tier's code list. 1 after a
// copy; 0 when nothing was typed or a file cannot be opened (reported).
int importids(int tier);
