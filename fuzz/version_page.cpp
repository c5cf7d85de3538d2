// The version page: any body either is refused as not XML or gives a version that is text of
// the page (never more than the page holds); a page the check itself would write, with any
// version text, reads back as that version.
#include "FuzzCheck.h"
#include "console/ThreadURLVersionUpgrade.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <stdexcept>

using namespace velmora;

namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string body(fuzz::AsText(data, size));
    try {
        const std::string v = ThreadURLVersionUpgrade::LatestVersionFromPage(body, "VelmoraPro");
        FUZZ_CHECK(v.size() <= body.size());
    } catch (const std::exception& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
    }

    FuzzedDataProvider in(data, size);
    std::string version = in.ConsumeRandomLengthString(32);
    // Text an XML document can carry as it is: no control characters, no zero octet, and no
    // blanks at the ends (the reader keeps the text as the page has it).
    bool plain = !version.empty() && fuzz::ValidUtf8(version) && version.front() != ' ' &&
                 version.back() != ' ';
    for (unsigned char c : version) {
        plain = plain && c >= 0x20 && c != 0x7F;
    }
    if (!plain) {
        return 0;
    }
    const std::string page = "<?xml version=\"1.0\"?><products><Other><version>0</version></Other>"
                             "<VelmoraPro><version>" + Escaped(version) +
                             "</version></VelmoraPro></products>";
    FUZZ_CHECK(ThreadURLVersionUpgrade::LatestVersionFromPage(page, "VelmoraPro") == version);
    return 0;
}
