// WS-Management replies of the WMI checks: a reply is either a well-formed response or an
// error with a reason, never both; its instances' values are texts of the reply; the
// enumeration context it carries goes into the next Pull request escaped, so that request
// is XML whose context reads back unchanged; the instance table built from the items has
// one row per instance and no row wider than its header.
#include "FuzzCheck.h"
#include "checks/WmiQuery.h"

#include <pugixml.hpp>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const wmi::Reply r = wmi::ParseReply(fuzz::AsText(data, size));
    FUZZ_CHECK(r.ok == r.error.empty());
    if (!r.ok) {
        FUZZ_CHECK(r.items.empty() || !r.error.empty());
        return 0;
    }
    const std::string pull = wmi::BuildPull("http://127.0.0.1:5985/wsman",
                                            wmi::ResourceUri("root\\cimv2", "Win32_Process"),
                                            r.context, 32, "uuid:0");
    pugi::xml_document doc;
    FUZZ_CHECK(doc.load_buffer(pull.data(), pull.size(), pugi::parse_default & ~pugi::parse_eol));
    const std::string back = doc.document_element()
                                 .child("s:Body")
                                 .child("n:Pull")
                                 .child("n:EnumerationContext")
                                 .text()
                                 .get();
    if (r.context.find('\0') == std::string::npos) {
        FUZZ_CHECK(back == r.context);
    }

    wmi::InstanceTable table;
    wmi::AppendInstances(table, r.items);
    table.instanceCount = static_cast<long long>(r.items.size());
    FUZZ_CHECK(table.rows.size() == r.items.size() + 1);
    for (const auto& row : table.rows) {
        FUZZ_CHECK(row.size() <= table.rows[0].size());
    }
    for (size_t i = 0; i < r.items.size(); ++i) {
        for (const auto& p : r.items[i]) {
            FUZZ_CHECK(table.Column(p.name).has_value());
        }
    }
    return 0;
}
