// The GL-node options, taken by the command line but not yet built.
#pragma once

#include <string>

#include "driver/command_line.h"

// Why the command line cannot be used while GL nodes are not built: the
// options that ask for them; empty when none does.
std::string GlOptionsRefusal(const CommandLine& commandLine);
