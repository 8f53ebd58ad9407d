// Entry point: the whole run lives in RunQuorbit.
#include "driver/run.h"

int main(int argc, char** argv) { return RunQuorbit(argc, argv); }
