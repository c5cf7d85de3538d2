/*
 * Host "db1" and port "25" give "[db1:25", left open for the rest.
 */
#include "checks/ResultText.h"

namespace velmora {

std::string Target(std::string_view host, std::string_view port) {
    std::string t = "[";
    t += host;
    t += ":";
    t += port;
    return t;
}

} // namespace velmora
