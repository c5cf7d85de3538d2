/*
 * Reads a command's arguments one at a time. Next consumes --json and --app-dir itself and stops
 * on anything else, splitting "--name=value" into a name and an inline value. Value hands that
 * inline value out once before it falls back to the following argument.
 */
#include "Arguments.h"

#include "Command.h"

namespace velmora::cli {

namespace {

bool IsGlobal(const std::string& arg) {
    return arg == "--json" || arg == "--app-dir" || arg.rfind("--app-dir=", 0) == 0;
}

} // namespace

bool Arguments::Next() {
    while (next_ < args_.size()) {
        const std::string& a = args_[next_++];
        // Only arguments starting with "--" are split at '=', so "-x=1" and "a=b" stay whole as
        // their own name.
        const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        name_ = eq == std::string::npos ? a : a.substr(0, eq);
        inlineValue_.reset();
        if (eq != std::string::npos) inlineValue_ = a.substr(eq + 1);
        if (name_ == "--json") {
            NoValue();
            json_ = true;
        } else if (name_ == "--app-dir") {
            std::string dir = Value();
            if (dir.empty()) throw UsageError{"--app-dir needs a directory"};
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            appDir_ = std::move(dir);
        } else {
            return true;
        }
    }
    name_.clear();
    inlineValue_.reset();
    return false;
}

std::string Arguments::Value() {
    if (inlineValue_) {
        std::string v = std::move(*inlineValue_);
        inlineValue_.reset();
        return v;
    }
    // A global option is never taken as a value: "--port --app-dir DIR" lacks the port.
    if (next_ >= args_.size() || IsGlobal(args_[next_])) throw UsageError{name_ + " needs a value"};
    return args_[next_++];
}

void Arguments::NoValue() const {
    if (inlineValue_) throw UsageError{name_ + " takes no value"};
}

void Arguments::Unknown() const {
    if (IsOption()) throw UsageError{"unknown option \"" + name_ + "\""};
    throw UsageError{"unexpected argument \"" + name_ + "\""};
}

} // namespace velmora::cli
