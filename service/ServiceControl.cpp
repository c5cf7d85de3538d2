#include "ServiceControl.h"

#include "StartUp.h"
#include "UnitTemplate.h"

#include "foundation/InitSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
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

// Runs systemctl with `args`, output discarded; any failure (no systemd, no unit) is silent.
void Systemctl(std::vector<std::string> args) {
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
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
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

void StopWinService(const std::string& serviceName) {
    Systemctl({"--no-block", "stop", UnitName(serviceName)});
}

void StartWinService(const std::string& serviceName) {
    Systemctl({"--no-block", "start", UnitName(serviceName)});
}

void InstallWinService(const std::string& serviceName, const std::string& displayName,
                       const std::string& exePath) {
    const std::string path = UnitFilePath(serviceName);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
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
    Systemctl({"disable", UnitName(serviceName)});
    std::error_code ec;
    if (std::filesystem::remove(UnitFilePath(serviceName), ec)) {
        Systemctl({"daemon-reload"});
    }
}

} // namespace velmora
