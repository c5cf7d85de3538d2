#include "alarms/SenderTls.h"

#include <openssl/x509.h>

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
    if (caPath.empty()) {
        // The system's trusted roots, where the TLS library looks for them by default.
        const std::string file = X509_get_default_cert_file();
        const std::string dir = X509_get_default_cert_dir();
        if (Exists(file)) t.rootCertFile = file;
        if (Exists(dir)) t.verifyDirs = dir;
        return t;
    }
    bool isDir = false;
    if (!Exists(caPath, &isDir)) throw std::runtime_error("CA file or folder not found: " + caPath);
    (isDir ? t.verifyDirs : t.rootCertFile) = caPath;
    return t;
}

} // namespace velmora
