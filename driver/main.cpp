// Entry point: the whole run lives in RunQuorbit.
#include "driver/run.h"

int main(int argc, char** argv) { return quorbit::RunQuorbit(argc, argv); }
