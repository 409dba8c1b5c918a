// kivado: a subscription door for multi-node BBSes.
#include "app/startup.h"

int main(int argc, char** argv) { doormain(argc, argv); }
