/*
 * Reads a secret value from a file or from standard input, caps it at kMaxValueBytes and strips
 * one trailing line end. ValueFromFile reads the whole file through a raw descriptor that a scope
 * guard closes. PasswordFromStdin turns terminal echo off around a byte-at-a-time read of a single
 * line. Every failure becomes a UsageError, which the command's caller reports as bad usage.
 */
#include "SecretInput.h"

#include "Command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace velmora::cli {

namespace {

// The cap is checked after each append, so a file of exactly 65536 bytes is accepted and one byte
// more is refused.
constexpr size_t kMaxValueBytes = 64 * 1024;

// Removes a "\n" and then a "\r", so "abc\r\n" becomes "abc", while "abc\n\n" keeps one "\n".
void DropLineEnd(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

} // namespace

std::string ValueFromFile(const std::string& option, const std::string& path) {
    // O_NOCTTY keeps a terminal path from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw UsageError{option + ": cannot read " + path + ": " + std::strerror(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    // Opening a directory read-only succeeds on POSIX, so it is caught here with its own message;
    // if fstat fails, the read below reports the error instead.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        throw UsageError{option + ": cannot read " + path + ": it is a directory"};
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UsageError{option + ": cannot read " + path + ": " + std::strerror(errno)};
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxValueBytes) throw UsageError{option + ": " + path + " is larger than 64 KiB"};
    }
    DropLineEnd(text);
    return text;
}

std::string PasswordFromStdin() {
    termios saved{};
    // Echo is changed only when descriptor 0 is a terminal whose settings could be read; piped
    // input is read as it comes.
    const bool terminal = ::isatty(0) && ::tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
    }
    // Byte by byte, so nothing after the line is taken from a shared input.
    std::string line;
    bool any = false;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input or a read error ends the line. `any` records whether a byte arrived, so a
        // bare "\n" gives a valid empty password while no bytes at all is an error.
        if (n <= 0) break;
        any = true;
        if (c == '\n') break;
        line += c;
        // Stops one byte past the cap so the check below can tell an overlong line from one that
        // fits.
        if (line.size() > kMaxValueBytes) break;
    }
    if (terminal) {
        ::tcsetattr(0, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!any) throw UsageError{"--password-stdin: standard input is empty"};
    if (line.size() > kMaxValueBytes) throw UsageError{"--password-stdin: the line is longer than 64 KiB"};
    DropLineEnd(line);
    return line;
}

} // namespace velmora::cli
