// The GL-node options, taken by the command line but not yet built.
#include "driver/gl_options.h"

std::string GlOptionsRefusal(const CommandLine& commandLine) {
    std::string asked;
    auto add = [&](bool set, const char* names) {
        if (set) asked += (asked.empty() ? "" : ", ") + std::string(names);
    };
    add(commandLine.glNodes, "-g/--gl or -G/--gl-matching");
    add(commandLine.glOnly, "-x/--gl-only");
    add(commandLine.glV5, "-5/--gl-v5");
    if (asked.empty()) return {};
    // Refused rather than ignored: an editor that asked for GL nodes would
    // otherwise get a map without them and no word of it.
    return "GL nodes are not built by this version (" + asked + "); leave the option out";
}
