// The syslog datagram: "<PRI>TIMESTAMP HOSTNAME TEXT" within 1024 bytes, PRI from the
// facility and severity tables, a 15-character timestamp for any date, and a text whose
// first colon never comes before the tag position after preparing, on one line and clean.
#include "FuzzCheck.h"
#include "alarms/ThreadSysLog.h"
#include "foundation/CleanText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <ctime>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string facilityName = in.ConsumeRandomLengthString(24);
    const std::string severityName = in.ConsumeRandomLengthString(16);
    const std::string hostname = in.ConsumeRandomLengthString(64);
    const auto when = static_cast<std::time_t>(in.ConsumeIntegralInRange<long long>(0, 253402300799LL));
    const std::string text = in.ConsumeRemainingBytesAsString();

    const int facility = SysLogFacilityCode(facilityName);
    const int severity = SysLogSeverityCode(severityName);
    FUZZ_CHECK(facility >= 0 && facility <= 23 && severity >= 0 && severity <= 7);

    const std::string prepared = PrepareSysLogText(text);
    const std::string clean = OneLineRecord(text);
    FUZZ_CHECK(prepared == clean || prepared == ":" + clean);
    FUZZ_CHECK(!HasLineBreakOrNul(prepared) && CleanText(prepared, kNoCharLimit) == prepared);
    const size_t colon = prepared.find(':');
    FUZZ_CHECK(colon == std::string::npos || colon == 0 || (colon == 1 && prepared == clean));

    std::tm local{};
    gmtime_r(&when, &local);
    const std::string stamp = SysLogTimestamp(local);
    FUZZ_CHECK(stamp.size() == 15 && stamp[3] == ' ' && stamp[9] == ':' && stamp[12] == ':');

    const std::string msg = BuildSysLogMessage(facility, severity, local, hostname, prepared);
    const std::string full = "<" + std::to_string(facility * 8 + severity) + ">" + stamp + " " +
                             hostname + " " + prepared;
    FUZZ_CHECK(msg.size() <= 1024 && msg.size() == std::min<size_t>(full.size(), 1024));
    FUZZ_CHECK(full.compare(0, msg.size(), msg) == 0);
    return 0;
}
