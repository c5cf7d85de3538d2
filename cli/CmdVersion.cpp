#include "Arguments.h"
#include "Command.h"

#include <cstdio>

namespace velmora::cli {

// The application directory is accepted (it is global) and not needed.
int RunVersion(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    if (args.Next()) {
        if (args.IsOption()) args.Unknown();
        throw UsageError{"version takes no arguments"};
    }
    if (args.Json()) {
        std::printf("{\"version\": %s}\n", JsonText(VELMORA_VERSION).c_str());
    } else {
        std::printf("velmoractl %s\n", VELMORA_VERSION);
    }
    return kExitOk;
}

} // namespace velmora::cli
