/*
 * Works out this program's poller name: the configured name trimmed, else the host name or
 * "localhost". "-console" is added for the console, and the result is cut to kPollerNameMax bytes.
 */
#include "PollerName.h"

#include "InitSettings.h"

#include <climits>
#include <unistd.h>

namespace velmora {

namespace {

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return "";
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// At most `max` bytes, never ending inside a UTF-8 sequence.
std::string Cut(std::string s, size_t max) {
    if (s.size() <= max) {
        return s;
    }
    size_t n = max;
    // s[n] is the first byte dropped. While it is a UTF-8 continuation byte, the cut moves back,
    // so a two-byte character at bytes 63 and 64 with max 64 gives a cut at 63.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        --n;
    }
    s.resize(n);
    return s;
}

} // namespace

std::string LocalHostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') {
        return "localhost";
    }
    return buf;
}

std::string PollerNameFrom(const std::string& configured, const std::string& hostName,
                           bool console) {
    std::string name = Trim(configured);
    if (name.empty()) {
        name = hostName.empty() ? std::string("localhost") : hostName;
    }
    if (console) {
        name += "-console";
    }
    // The suffix is added before the cut, so a long name can lose part of "-console".
    return Cut(std::move(name), kPollerNameMax);
}

std::string PollerName(bool console) {
    return PollerNameFrom(InitSettings().PollerName, LocalHostName(), console);
}

} // namespace velmora
