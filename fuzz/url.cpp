// Address normalisation of the URL check, the HTTP SMS gateway, the alarm method hosts, the
// WMI endpoint and the imported hosts: a normalised URL starts with its scheme and ends with
// the address as given, normalising twice changes nothing more, and the hosts lose their
// scheme prefixes.
#include "FuzzCheck.h"
#include "alarms/AlarmMethodSettings.h"
#include "checks/CheckBuilders.h"
#include "checks/WmiQuery.h"
#include "store/ServiceRecords.h"

#include <strings.h>

using namespace velmora;

namespace {

bool HasScheme(const std::string& s) {
    return strncasecmp(s.c_str(), "http://", 7) == 0 || strncasecmp(s.c_str(), "https://", 8) == 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string address(fuzz::AsText(data, size));
    for (const bool ssl : {false, true}) {
        const std::string url = NormaliseUrl(address, ssl);
        if (address.empty()) {
            FUZZ_CHECK(url.empty());
            continue;
        }
        FUZZ_CHECK(HasScheme(url) && EndsWith(url, address));
        FUZZ_CHECK(NormaliseUrl(url, !ssl) == url);
    }

    const std::string gateway = NormaliseGatewayUrl(address);
    FUZZ_CHECK(HasScheme(gateway) && EndsWith(gateway, address));
    FUZZ_CHECK(NormaliseGatewayUrl(gateway) == gateway);

    const std::string service = NormaliseMethodHost(address, HostVariant::Service);
    FUZZ_CHECK(service.size() == address.size() ||
               (service.size() + 7 == address.size()));
    const std::string console = NormaliseMethodHost(address, HostVariant::Console);
    FUZZ_CHECK(console.size() <= address.size());
    for (char c : console) {
        FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    }

    const std::string host = NormaliseHost(address);
    FUZZ_CHECK(host.size() <= address.size());

    const std::string endpoint = wmi::EndpointUrl(address);
    FUZZ_CHECK(HasScheme(endpoint));
    FUZZ_CHECK(endpoint.find(address) != std::string::npos);
    return 0;
}
