#include "Command.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

bool PrepareProgram(std::vector<std::string>& args) {
    TInitSettings& s = InitSettings();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--app-dir=", 0) == 0) {
            args[i] = args[i].substr(10);
            args.insert(args.begin() + static_cast<long>(i), "--app-dir");
        }
        if (args[i] == "--app-dir") {
            if (i + 1 >= args.size()) {
                throw UsageError{"--app-dir needs a directory"};
            }
            s.AppDir = args[i + 1];
            while (s.AppDir.size() > 1 && s.AppDir.back() == '/') {
                s.AppDir.pop_back();
            }
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    if (s.AppDir.empty()) {
        s.AppDir = ReadAppPath();
    }
    Program().variant = ProgramVariant::Tool;
    if (!CheckLogDir()) {
        std::fprintf(stderr, "velmoractl: cannot create the log directory %s/log\n",
                     s.AppDir.c_str());
        return false;
    }
    if (!CheckConfDir()) {
        std::fprintf(stderr, "velmoractl: cannot create the settings directory %s/conf\n",
                     s.AppDir.c_str());
        return false;
    }
    LoadSettings(ProgramVariant::Tool);
    return true;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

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

int NoDatabase(const std::string& command) {
    const TInitSettings& s = InitSettings();
    std::fprintf(stderr, "velmoractl %s: cannot connect to velmoradb at %s:%s\n", command.c_str(), s.Host.c_str(),
                 s.Port.c_str());
    return kExitNoDatabase;
}

} // namespace velmora::cli
