#include "ServiceControl.h"

#include "StartUp.h"
#include "UnitTemplate.h"

#include "foundation/InitSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora {

namespace {

std::string UnitName(const std::string& serviceName) {
    std::string n = serviceName;
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return n + ".service";
}

std::string SystemdDir() {
    const char* env = std::getenv("VELMORA_SYSTEMD_DIR");
    return env && *env ? env : "/etc/systemd/system";
}

struct SystemctlOutcome {
    bool ran = false;     // the program could be started
    int code = -1;        // its exit code (-1 when it ended by a signal)
    std::string output;   // standard output and error, at most 4 KiB
    std::string spawnError;
};

// Runs systemctl with `args` (VELMORA_SYSTEMCTL names another program, for tests), with no
// input, and collects what it prints.
SystemctlOutcome RunSystemctl(std::vector<std::string> args) {
    SystemctlOutcome out;
    std::string exe = "systemctl";
    if (const char* env = std::getenv("VELMORA_SYSTEMCTL"); env && *env) {
        exe = env;
    }
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        out.spawnError = std::strerror(errno);
        return out;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        out.spawnError = std::strerror(rc);
        return out;
    }
    out.ran = true;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (out.output.size() < 4096) {
            out.output.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    out.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Runs systemctl for registering and removing; any failure (no systemd, no unit) is silent.
void Systemctl(std::vector<std::string> args) { RunSystemctl(std::move(args)); }

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// "" when systemctl accepted the request, else why not, on one line.
std::string Request(const char* verb, const std::string& serviceName) {
    const SystemctlOutcome r = RunSystemctl({"--no-block", "--no-ask-password", verb, UnitName(serviceName)});
    if (!r.ran) {
        return "systemctl cannot be run: " + r.spawnError;
    }
    if (r.code == 0) {
        return "";
    }
    const std::string line = FirstLine(r.output);
    return line.empty() ? "systemctl " + std::string(verb) + " ended with code " + std::to_string(r.code) : line;
}

std::vector<std::string> VendorUnitDirs() {
    if (const char* env = std::getenv("VELMORA_SYSTEMD_VENDOR_DIR"); env && *env) {
        return {env};
    }
    if (const char* env = std::getenv("VELMORA_SYSTEMD_DIR"); env && *env) {
        return {};
    }
    return {"/usr/lib/systemd/system", "/lib/systemd/system"};
}

} // namespace

std::string UnitFilePath(const std::string& serviceName) {
    return SystemdDir() + "/" + UnitName(serviceName);
}

std::string UnitValue(const std::string& value, bool command) {
    // Specifiers ("%n") and, in a command line, variables ("$X") would be expanded by the
    // service manager.
    std::string escaped;
    bool quote = value.empty();
    for (const char c : value) {
        switch (c) {
        case '%': escaped += "%%"; break;
        case '$': escaped += command ? "$$" : "$"; break;
        case '"': escaped += "\\\""; quote = true; break;
        case '\\': escaped += "\\\\"; quote = true; break;
        case ' ': case '\t': case '\'': case ';':
            escaped += c;
            quote = true;
            break;
        default: escaped += c; break;
        }
    }
    return quote ? "\"" + escaped + "\"" : escaped;
}

std::string UnitFileText(const std::string& displayName, const std::string& exePath,
                         const std::string& appDir, const std::string& runAsUser) {
    std::string text = kUnitTemplate;
    const auto put = [&text](const std::string& name, const std::string& value) {
        const std::string key = "@" + name + "@";
        for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size())) {
            text.replace(p, key.size(), value);
        }
    };
    // A line break in a value would start a directive of its own.
    const auto oneLine = [](std::string s) {
        for (char& c : s) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        return s;
    };
    std::string description;
    for (const char c : oneLine(displayName)) {
        description += c == '%' ? std::string("%%") : std::string(1, c);
    }
    put("DISPLAY_NAME", description);
    put("APP_DIR_ENVIRONMENT", UnitValue("VELMORA_APP_DIR=" + oneLine(appDir), false));
    put("EXEC_START", UnitValue(oneLine(exePath), true));
    put("EXIT_CONFIGURATION", std::to_string(kExitConfiguration));
    const std::string user = oneLine(runAsUser);
    // Under its own user the daemon needs no capability beyond the two the checks use; run
    // as root it keeps the right to read settings that a console user created mode 0600.
    put("RUN_AS", user.empty() ? std::string() : "User=" + user + "\nGroup=" + user + "\n");
    put("BOUNDING_SET", user.empty()
                            ? "CapabilityBoundingSet=CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_DAC_OVERRIDE\n"
                            : "CapabilityBoundingSet=CAP_NET_RAW CAP_NET_BIND_SERVICE\n");
    const std::string dir = oneLine(appDir);
    put("WRITE_PATHS", UnitValue(dir + "/conf", false) + " " + UnitValue(dir + "/log", false) + " " +
                           UnitValue("-" + dir + "/spool", false));
    // An installation below a home directory must stay reachable: read-only there, with the
    // write paths above as exceptions.
    const bool underHome = dir.rfind("/home/", 0) == 0 || dir == "/root" || dir.rfind("/root/", 0) == 0 ||
                           dir.rfind("/run/user/", 0) == 0;
    put("PROTECT_HOME", underHome ? "read-only" : "yes");
    return text;
}

bool DaemonRunning(const std::string& serviceName) {
    const SystemctlOutcome r = RunSystemctl({"is-active", UnitName(serviceName)});
    const std::string state = FirstLine(r.output);
    return r.ran && (state == "active" || state == "activating" || state == "reloading");
}

std::string PauseDaemon(const std::string& serviceName) { return Request("stop", serviceName); }

std::string ResumeDaemon(const std::string& serviceName) { return Request("start", serviceName); }

bool PackagedUnitInstalled(const std::string& serviceName) {
    std::error_code ec;
    for (const std::string& dir : VendorUnitDirs()) {
        if (std::filesystem::exists(dir + "/" + UnitName(serviceName), ec)) {
            return true;
        }
    }
    return false;
}

void StopWinService(const std::string& serviceName) { PauseDaemon(serviceName); }

void StartWinService(const std::string& serviceName) { ResumeDaemon(serviceName); }

void InstallWinService(const std::string& serviceName, const std::string& displayName,
                       const std::string& exePath) {
    const std::string path = UnitFilePath(serviceName);
    std::error_code ec;
    // A unit of the package is registered already; a copy in the administrator's directory
    // would hide the package's own (and its updates).
    if (PackagedUnitInstalled(serviceName) || std::filesystem::exists(path, ec)) {
        return;  // already registered
    }
    {
        std::ofstream out(path, std::ios::trunc);
        if (!out) {
            return;
        }
        // The package's system user runs the daemon where it exists; otherwise root does.
        const std::string user = ::getpwnam(kServiceUser) != nullptr ? kServiceUser : "";
        out << UnitFileText(displayName, exePath, InitSettings().AppDir, user);
        if (!out) {
            return;
        }
    }
    Systemctl({"daemon-reload"});
    Systemctl({"enable", UnitName(serviceName)});
}

void RemoveWinService(const std::string& serviceName) {
    // Only a unit the console registered itself is removed: the package's unit belongs to
    // the administrator's choice (enabled or not), which the console never changes.
    std::error_code ec;
    if (PackagedUnitInstalled(serviceName) || !std::filesystem::exists(UnitFilePath(serviceName), ec)) {
        return;
    }
    Systemctl({"disable", UnitName(serviceName)});
    if (std::filesystem::remove(UnitFilePath(serviceName), ec)) {
        Systemctl({"daemon-reload"});
    }
}

} // namespace velmora
