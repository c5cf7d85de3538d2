#include "AppFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::string DirOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SharedDir(const std::string& dir) {
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0;
}

// Checks the opened file and gives it its mode; closes `fd` and returns -1 on refusal.
int Adopt(int fd, bool created, mode_t mode) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if ((created || st.st_uid == ::geteuid()) && (st.st_mode & 07777) != mode) {
        // Not a reason to refuse the file: it is used with the mode it has.
        [[maybe_unused]] const int rc = ::fchmod(fd, mode);
    }
    // Opened without blocking (a FIFO would wait for a peer); a regular file reads and
    // writes the same either way, but the caller gets the blocking descriptor it asked for.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) {
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, ' ');
    for (char& c : s) {
        c = kChars[gen() % (sizeof kChars - 1)];
    }
    return s;
}

} // namespace

mode_t NewFileMode(const std::string& dir, FileKind kind) {
    if (SharedDir(dir)) {
        return 0660;
    }
    return kind == FileKind::Log ? 0640 : 0600;
}

mode_t NewFileModeFor(const std::string& path, FileKind kind) {
    return NewFileMode(DirOf(path), kind);
}

int OpenAppFile(const std::string& path, int flags, FileKind kind) {
    const int base = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if ((flags & O_CREAT) == 0) {
        const int fd = ::open(path.c_str(), base);
        return fd < 0 ? -1 : Adopt(fd, false, NewFileModeFor(path, kind));
    }
    const mode_t mode = NewFileModeFor(path, kind);
    // Created exclusively first, so that a new file is known to be ours and gets its mode;
    // a file that appears or goes in between is simply tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            return Adopt(fd, true, mode);
        }
        if (errno != EEXIST) {
            return -1;
        }
        fd = ::open(path.c_str(), base);
        if (fd >= 0) {
            return Adopt(fd, false, mode);
        }
        if (errno != ENOENT) {
            return -1;
        }
    }
    return -1;
}

bool ReadAppFile(const std::string& path, std::string& bytes) {
    const int fd = OpenAppFile(path, O_RDONLY, FileKind::Private);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
}

bool ReplaceAppFile(const std::string& path, std::string_view bytes, mode_t mode,
                    std::string& error) {
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = path + "." + RandomSuffix() + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        error = std::string("Cannot create file \"") + path + "\". " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, mode); // the umask narrowed the mode of open
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = std::string("Cannot write file \"") + path + "\". " + std::strerror(e);
    }
    return ok;
}

bool MakeAppDir(const std::string& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') {
        d.pop_back();
    }
    const std::string parent = DirOf(d);
    if (parent != d && !MakeAppDir(parent)) {
        return false;
    }
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    if (::lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // Linux hands the set-group-id bit and the group of a shared parent on to a new
    // directory; the group then needs its permissions too.
    if ((st.st_mode & S_ISGID) != 0 && st.st_uid == ::geteuid()) {
        ::chmod(d.c_str(), 02770);
    }
    return true;
}

} // namespace velmora
