#pragma once
// velmoractl's sub-commands. Each one lives in its own source file and is listed once in
// Commands.cpp with its usage, options and examples (what `velmoractl COMMAND --help` shows).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::cli {

// Exit codes shared by every sub-command (listed by `velmoractl --help`).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a check failed, an alarm not sent, no such id
inline constexpr int kExitUsage = 2;       // bad command line or value; nothing written
inline constexpr int kExitNoDatabase = 3;  // the application directory, its settings or the
                                           // database could not be reached

struct Option {
    const char* name;  // e.g. "--port N"
    std::string text;  // what it does
};

struct Command {
    const char* name;
    const char* usage;     // after "velmoractl ", wrapped when printed
    const char* summary;
    int (*run)(const std::vector<std::string>& args);  // args after the command name
    std::vector<Option> options = {};
    std::vector<const char*> examples = {};  // each after "velmoractl "
};

const std::vector<Command>& Commands();

// Thrown by argument parsing; main prints the message and the command's usage, exit 2.
struct UsageError {
    std::string message;
};

// Sets up the foundation the way the daemon does, for the application directory given
// (else $VELMORA_APP_DIR, else the folder above the program's bin/): the directory must
// exist (it is never created), the settings file must be readable when it is there, then
// the log directory and the settings (shared keys only). Returns kExitOk, or
// kExitNoDatabase after one line on standard error naming the path and the reason.
int PrepareProgram(const char* command, const std::optional<std::string>& appDir);

// Connects to velmoradb with the settings, waiting at most 2 s for the connection and for
// each read or write (as the daemon does), without reconnecting. `create`: a server without
// velmoradb gets it with every table, and missing tables are created (as at the programs'
// start). Returns kExitOk, or kExitNoDatabase after one line on standard error with the
// server's address and the client's reason (and `hint` after them).
int OpenDatabase(const char* command, bool create = false, const char* hint = "");

// "COLUMN=VALUE" split at the first "="; a UsageError naming `option` when there is no
// name before it.
std::pair<std::string, std::string> SplitAssignment(const std::string& option, const std::string& text);

// The alarm_method columns `alarm --set` accepts.
const std::vector<std::string>& AlarmMethodColumns();

// `text` as a JSON string literal.
std::string JsonText(const std::string& text);

// `prefix` and then `text` broken at blanks into lines of at most `width` columns (a longer
// word stands alone); every line after the first starts with `indent` blanks.
std::string Wrap(const std::string& prefix, const std::string& text, size_t width, size_t indent);

} // namespace velmora::cli
