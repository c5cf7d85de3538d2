// velmoractl: one-shot command-line tool for administrators and scripts.
#include "Command.h"

#include "store/ZUVOzedovUzivara.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

using namespace velmora::cli;

namespace {

// Line width for all wrapped help text.
constexpr size_t kWidth = 79;

// Printed by PrintHelp after the list of commands.
const char* const kGlobalHelp =
    "global options (before or after the command; every command takes them):\n"
    "  --app-dir DIR  the application directory holding conf/ and log/ (default:\n"
    "                 $VELMORA_APP_DIR, else the folder above the program's bin/);\n"
    "                 it must exist\n"
    "  --json         machine-readable output, where the command has it\n"
    "  --help, -h     this text; after a command, that command's usage and examples\n"
    "  --version      the program version\n"
    "Every option takes its value as the next argument or after \"=\" (--app-dir=DIR).\n"
    "\n"
    "passwords stay off the command line with --set-from-file COLUMN=PATH (the\n"
    "file's contents) or --password-stdin (the first line of standard input) of add,\n"
    "update, check and alarm.\n"
    "\n"
    "exit codes:\n"
    "  0  done (the check passed, the alarm was sent)\n"
    "  1  the check failed, the alarm was not sent, no service has that id, or the\n"
    "     work failed\n"
    "  2  bad usage: an unknown command or option, or a value the service form would\n"
    "     refuse; nothing was written\n"
    "  3  the database could not be reached (2 s for the connection and for each\n"
    "     answer), or the application directory or its settings file could not be\n"
    "     read\n";

void PrintUsageLine(FILE* out, const Command& c) {
    // Wrapped to kWidth, with continuation lines indented 11 columns.
    std::fputs(Wrap("usage: ", "velmoractl " + std::string(c.usage), kWidth, 11).c_str(), out);
}

void PrintHelp(FILE* out) {
    std::fputs("usage: velmoractl [--app-dir DIR] [--json] COMMAND [ARGS]...\n"
               "       velmoractl COMMAND --help\n\n"
               "Looks after the services of the monitor from the command line.\n\ncommands:\n",
               out);
    for (const Command& c : Commands()) {
        const std::string name = c.name;
        // Names longer than the column keep one blank before the summary.
        const size_t pad = name.size() < 10 ? 10 - name.size() : 1;
        // Summaries start at column 12 (two blanks plus a name padded to 10), and their
        // continuation lines are indented to match.
        std::fputs(Wrap("  " + name + std::string(pad, ' '), c.summary, kWidth, 12).c_str(), out);
    }
    std::fprintf(out, "\n%s", kGlobalHelp);
}

void PrintCommandHelp(const Command& c) {
    PrintUsageLine(stdout, c);
    // summary[0] always exists because "." is appended; for an empty summary it is the dot itself.
    std::string summary = std::string(c.summary) + ".";
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("\n%s", Wrap("", summary, kWidth, 0).c_str());
    std::printf("\noptions:\n");
    {
        // Names are padded to the longest option name plus two blanks, and wrapped text is
        // indented w + 4 so it lines up.
        size_t w = 0;
        for (const Option& o : c.options) w = std::max(w, std::string(o.name).size());
        for (const Option& o : c.options) {
            const std::string name = o.name;
            std::fputs(Wrap("  " + name + std::string(w - name.size() + 2, ' '), o.text, kWidth, w + 4).c_str(), stdout);
        }
    }
    std::printf("  --app-dir DIR, --json, --help: see velmoractl --help\n");
    if (!c.examples.empty()) {
        std::printf("\nexamples:\n");
        for (const char* e : c.examples) {
            // A long example goes on over lines ending in a backslash, so it can be pasted.
            std::string text = Wrap("  ", std::string("velmoractl ") + e, kWidth - 2, 6);
            // Each inner newline becomes " \\\n". The next search starts at p + 3, past the newly
            // inserted newline, and p + 1 < size leaves Wrap's final newline alone.
            for (size_t p = text.find('\n'); p != std::string::npos && p + 1 < text.size(); p = text.find('\n', p + 3)) {
                text.replace(p, 1, " \\\n");
            }
            std::fputs(text.c_str(), stdout);
        }
    }
}

// An exact match on the command name; nullptr when there is none.
const Command* Find(const std::string& name) {
    for (const Command& c : Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    // Global options before the command are handed to it after its own arguments; the
    // command reads them wherever they stand.
    std::vector<std::string> globals;
    size_t i = 0;
    bool help = false;
    // Only the leading words that start with a dash are scanned here; the first other word is the
    // command.
    for (; i < all.size() && !all[i].empty() && all[i][0] == '-'; ++i) {
        const std::string& a = all[i];
        // Help is only remembered, so "--help add" still finds add and shows its help.
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            std::printf("velmoractl %s\n", VELMORA_VERSION);
            return kExitOk;
        } else if (a == "--json" || a.rfind("--app-dir=", 0) == 0) {
            globals.push_back(a);
        } else if (a == "--app-dir") {
            if (i + 1 >= all.size()) {
                std::fprintf(stderr, "velmoractl: --app-dir needs a directory\n");
                return kExitUsage;
            }
            globals.push_back(a);
            // The separate directory word follows --app-dir into `globals`.
            globals.push_back(all[++i]);
        } else {
            std::fprintf(stderr, "velmoractl: unknown option \"%s\" (see velmoractl --help)\n", a.c_str());
            return kExitUsage;
        }
    }
    // "help add" prints add's help. "help", "--help" or "help" with an unknown name prints the
    // global help on stdout and exits 0. No arguments at all prints it on stderr with the usage
    // code.
    if (i >= all.size() || all[i] == "help") {
        const Command* c = i + 1 < all.size() ? Find(all[i + 1]) : nullptr;
        if (c) {
            PrintCommandHelp(*c);
            return kExitOk;
        }
        const bool asked = help || i < all.size();
        PrintHelp(asked ? stdout : stderr);
        return asked ? kExitOk : kExitUsage;
    }
    const Command* c = Find(all[i]);
    if (!c) {
        std::fprintf(stderr, "velmoractl: unknown command \"%s\" (see velmoractl --help)\n", all[i].c_str());
        return kExitUsage;
    }
    // The command's own arguments, without its name.
    std::vector<std::string> args(all.begin() + static_cast<long>(i) + 1, all.end());
    // A --help or -h anywhere after the command shows its help instead of running it.
    if (help || std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) {
        PrintCommandHelp(*c);
        return kExitOk;
    }
    // For example, "--json list x" reaches list as "x --json".
    args.insert(args.end(), globals.begin(), globals.end());
    try {
        return c->run(args);
    } catch (const velmora::DatabaseError& e) {
        // A server lost in the middle of the work: one line, and the code of a server out of
        // reach when it is gone.
        std::string text = e.what();
        for (char& ch : text) {
            if (ch == '\n' || ch == '\r') ch = ' ';
        }
        std::fprintf(stderr, "velmoractl %s: %s\n", c->name, text.c_str());
        // A connection error code maps to the no-database exit code, and any other database error
        // to the failure code.
        return velmora::IsConnectionError(e.code()) ? kExitNoDatabase : kExitFailed;
    } catch (const UsageError& e) {
        // A usage error also prints the command's usage line and exits with the usage code.
        std::fprintf(stderr, "velmoractl %s: %s\n", c->name, e.message.c_str());
        PrintUsageLine(stderr, *c);
        return kExitUsage;
    } catch (const std::exception& e) {
        // Any other exception counts as failed work.
        std::fprintf(stderr, "velmoractl %s: %s\n", c->name, e.what());
        return kExitFailed;
    }
}
