#include "alarms/SenderTls.h"

#include <stdexcept>
#include <sys/stat.h>

namespace velmora {

namespace {

bool Exists(const std::string& path, bool* isDir = nullptr) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    if (isDir) *isDir = S_ISDIR(st.st_mode);
    return true;
}

} // namespace

net::TlsSettings SenderTlsSettings(bool verify, const std::string& caPath) {
    net::TlsSettings t;
    t.verifyPeer = verify;
    if (!verify) return t;
    // Without a CA the trust policy of the TLS layer takes the system's roots.
    if (caPath.empty()) return t;
    bool isDir = false;
    if (!Exists(caPath, &isDir)) throw std::runtime_error("CA file or folder not found: " + caPath);
    (isDir ? t.verifyDirs : t.rootCertFile) = caPath;
    return t;
}

} // namespace velmora
