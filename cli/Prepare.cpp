#include "Command.h"

#include "foundation/InitSettings.h"
#include "foundation/JsonEscape.h"
#include "foundation/Messages.h"
#include "foundation/Program.h"
#include "foundation/SystemLog.h"
#include "store/ZUVOzedovUzivara.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mysqld_error.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::cli {

namespace {

// Why the settings file cannot be read, or "" when it can (or is not there: the defaults
// apply then, as in every program).
std::string SettingsFileProblem(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "" : std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "";
}

// A client's or server's text on one line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

int PrepareProgram(const char* command, const std::optional<std::string>& appDir) {
    TInitSettings& s = InitSettings();
    s.AppDir = appDir ? *appDir : ReadAppPath();
    Program().variant = ProgramVariant::Tool;
    struct stat st{};
    std::string why;
    if (::stat(s.AppDir.c_str(), &st) != 0) {
        why = errno == ENOENT || errno == ENOTDIR ? "does not exist" : std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        why = "is not a directory";
    }
    if (!why.empty()) {
        std::fprintf(stderr, "velmoractl %s: the application directory %s %s\n", command, s.AppDir.c_str(),
                     why.c_str());
        return kExitNoDatabase;
    }
    // velmoractl writes no settings, so it reads them where they are and creates no conf/.
    s.SettingsPath = s.AppDir + "/conf/SysInit.ini";
    if (const std::string problem = SettingsFileProblem(s.SettingsPath); !problem.empty()) {
        std::fprintf(stderr, "velmoractl %s: cannot read the settings file %s: %s\n", command,
                     s.SettingsPath.c_str(), problem.c_str());
        return kExitNoDatabase;
    }
    if (!CheckLogDir()) {
        std::error_code ec;
        std::filesystem::create_directories(s.AppDir + "/log", ec);
        std::fprintf(stderr, "velmoractl %s: cannot create the log directory %s/log%s%s\n", command,
                     s.AppDir.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
        return kExitNoDatabase;
    }
    LoadSettings(ProgramVariant::Tool);
    return kExitOk;
}

int OpenDatabase(const char* command, bool create, const char* hint) {
    ZUVOzedovUzivara& db = Database();
    // A hung server is answered as the daemon answers it; a one-shot command has no use for
    // a reconnect, which would only double the wait.
    db.SetTimeouts(2, 2);
    db.SetReconnect(false);
    const TInitSettings& s = InitSettings();
    ConnectionParams params = ZUVOzedovUzivara::ParamsFromSettings(false);
    std::string failure;
    try {
        db.Open(params);
    } catch (const DatabaseError& e) {
        failure = e.what();
        if (create && e.code() == ER_BAD_DB_ERROR) {
            // The server answers but has no velmoradb yet: it is created, as the programs do
            // at their start.
            failure.clear();
            try {
                params.database = "mysql";
                db.Open(params);
            } catch (const DatabaseError& bootstrap) {
                failure = bootstrap.what();
            }
        }
    }
    if (!failure.empty()) {
        // The system log keeps the usual line; the terminal gets one line with the address.
        const bool echo = Program().echoLogToStderr;
        Program().echoLogToStderr = false;
        WriteSystemLog(msg::WithError(msg::ERR00101, failure), LogError);
        Program().echoLogToStderr = echo;
        std::string note;
        if (!std::filesystem::exists(s.SettingsPath)) {
            note = " (no settings file " + s.SettingsPath + ": the defaults were used)";
        }
        std::fprintf(stderr, "velmoractl %s: cannot connect to velmoradb at %s:%s: %s%s%s\n", command,
                     s.Host.c_str(), s.Port.c_str(), OneLine(failure).c_str(), note.c_str(), hint);
        return kExitNoDatabase;
    }
    if (create) {
        if (db.Params().database == "mysql") {
            db.CreateDatabase();
        } else {
            db.CreateSchema();
        }
        if (!db.IsOpen() || db.Params().database != "velmoradb") {
            std::fprintf(stderr, "velmoractl %s: velmoradb could not be created at %s:%s\n", command,
                         s.Host.c_str(), s.Port.c_str());
            return kExitNoDatabase;
        }
    }
    return kExitOk;
}

std::pair<std::string, std::string> SplitAssignment(const std::string& option, const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        throw UsageError{option + " needs COLUMN=VALUE, not \"" + text + "\""};
    }
    return {text.substr(0, eq), text.substr(eq + 1)};
}

std::string JsonText(const std::string& text) { return "\"" + JsonEscape(text) + "\""; }

std::string Wrap(const std::string& prefix, const std::string& text, size_t width, size_t indent) {
    std::string out, line = prefix;
    bool empty = true;  // no word on the line yet
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = std::string(indent, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out + line + "\n";
}

} // namespace velmora::cli
