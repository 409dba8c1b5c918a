// kivado: a subscription door for multi-node BBSes.
#include "door/doorstate.h"

int main(int argc, char** argv) { doormain(argc, argv); }
