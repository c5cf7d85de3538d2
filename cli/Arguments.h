#pragma once
// One command's arguments, read in order. Every option takes its value either as the next
// argument ("--port 22") or after an equals sign ("--port=22"), and the options every
// command accepts (--app-dir DIR, --json) are taken wherever they stand, so a command's own
// loop never sees them.
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

class Arguments {
public:
    explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {}

    // Moves to the next argument that is not a global option; false at the end.
    bool Next();
    // The current argument; of "--name=value" the name alone.
    const std::string& Current() const { return name_; }
    bool Is(const char* option) const { return name_ == option; }
    // Whether the current argument looks like an option ("-" alone is a value).
    bool IsOption() const { return name_.size() > 1 && name_[0] == '-'; }
    // The current option's value: after "=", else the next argument (a UsageError when
    // there is none, or when it is a global option).
    std::string Value();
    // The current option takes no value: a UsageError for "--flag=value".
    void NoValue() const;
    // A UsageError for the current argument: "unknown option" or "unexpected argument".
    [[noreturn]] void Unknown() const;

    bool Json() const { return json_; }
    const std::optional<std::string>& AppDir() const { return appDir_; }

private:
    std::vector<std::string> args_;
    size_t next_ = 0;
    std::string name_;
    std::optional<std::string> inlineValue_;
    bool json_ = false;
    std::optional<std::string> appDir_;
};

} // namespace velmora::cli
