#pragma once
// velmoractl's sub-commands. Each one lives in its own source file and is listed once in
// Commands.cpp with its usage, options and examples (what `velmoractl COMMAND --help` shows).
#include <string>
#include <vector>

namespace velmora::cli {

// Exit codes shared by every sub-command (listed by `velmoractl --help`).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a check failed, an alarm not sent, no such id
inline constexpr int kExitUsage = 2;       // bad command line or value; nothing written
inline constexpr int kExitNoDatabase = 3;  // the database could not be reached

struct Option {
    const char* name;  // e.g. "--port N"
    const char* text;  // what it does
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

// Pulls "--app-dir DIR" out of `args` and sets up the foundation the way the daemon does:
// application directory, log and conf directories, settings (shared keys only). Returns
// false after printing why on standard error.
bool PrepareProgram(std::vector<std::string>& args);

// `text` as a JSON string literal.
std::string JsonText(const std::string& text);

// `prefix` and then `text` broken at blanks into lines of at most `width` columns (a longer
// word stands alone); every line after the first starts with `indent` blanks.
std::string Wrap(const std::string& prefix, const std::string& text, size_t width, size_t indent);

// The message for a database that cannot be reached, on standard error; returns
// kExitNoDatabase.
int NoDatabase(const std::string& command);

} // namespace velmora::cli
