// velmora-unit-file PREFIX OUTPUT: writes the systemd unit of an installation under PREFIX
// (the daemon at PREFIX/bin/VelmoraProService, run by the package's system user) to OUTPUT.
// Used by the build and the package.
#include "ServiceControl.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-unit-file PREFIX OUTPUT\n");
        return 2;
    }
    std::string prefix = argv[1];
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << velmora::UnitFileText("VelmoraPro", prefix + "/bin/VelmoraProService", prefix,
                                   velmora::kServiceUser);
    out.close();
    if (!out) {
        std::fprintf(stderr, "velmora-unit-file: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
