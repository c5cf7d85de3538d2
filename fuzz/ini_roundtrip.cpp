// The settings file editor: parsing keeps every byte (Text() gives the input back), and a
// write changes exactly the key written: it reads back as written (blanks trimmed), every
// other key of the file reads as before, and the edited text parses to the same document.
#include "FuzzCheck.h"
#include "foundation/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

using velmora::IniFile;

namespace {

// Section and key names as the program writes them: no line break or zero octet (names are
// compared as C strings), no blank at either end; a key also without "=" and not starting a
// comment or a header; a section without "]".
bool UsableName(const std::string& name, bool section) {
    if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
        name.back() == '\t') {
        return false;
    }
    if (name.find_first_of(section ? std::string_view("\r\n]\0", 4) : std::string_view("\r\n=\0", 4)) !=
        std::string::npos) {
        return false;
    }
    return section || (name[0] != ';' && name[0] != '#' && name[0] != '[');
}

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(16);
    const std::string key = in.ConsumeRandomLengthString(16);
    const std::string value = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();

    IniFile file = IniFile::FromText(text);
    FUZZ_CHECK(file.Text() == text);

    // Every name pair the text could hold, plus the one to be written.
    std::set<std::pair<std::string, std::string>> names;
    std::string current;
    for (const auto& line : velmora::fuzz::ReceivedLines(text)) {
        const std::string t = Trimmed(line);
        if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
            current = Trimmed(t.substr(1, t.find(']') - 1));
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            names.insert({Lower(current), Lower(Trimmed(line.substr(0, eq)))});
        }
    }
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> before;
    for (const auto& n : names) {
        before[n] = file.Read(n.first, n.second);
    }
    FUZZ_CHECK(IniFile::FromText(file.Text()).Text() == text);

    if (!UsableName(section, true) || !UsableName(key, false) ||
        value.find_first_of("\r\n") != std::string::npos) {
        return 0;
    }
    // A value the file cannot hold on one line is refused and leaves the file as it was.
    const std::string unchanged = file.Text();
    if (!file.Write(section, key, value)) {
        FUZZ_CHECK(file.Text() == unchanged);
        return 0;
    }
    const auto written = file.Read(section, key);
    FUZZ_CHECK(written && *written == Trimmed(value));
    for (const auto& [n, old] : before) {
        if (n == std::make_pair(Lower(section), Lower(key))) {
            continue;
        }
        FUZZ_CHECK(file.Read(n.first, n.second) == old);
    }
    const IniFile again = IniFile::FromText(file.Text());
    FUZZ_CHECK(again.Text() == file.Text());
    FUZZ_CHECK(again.Read(section, key) == written);
    return 0;
}
