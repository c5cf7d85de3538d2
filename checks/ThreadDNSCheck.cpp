/*
 * Runs the DNS check: the constructor points a resolver at the service's server and timeout, and
 * Probe sends one query. It then compares the trimmed answer with the expected text, ignoring
 * case. CleanUp releases the resolver, and BuildDNSCheck fills the settings from the service row.
 */
#include "ThreadDNSCheck.h"

#include "checks/CheckBuilders.h"

#include "net/NetError.h"

#include <algorithm>

namespace velmora {

namespace {
std::string Lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
} // namespace

ThreadDNSCheck::ThreadDNSCheck(CheckContext context, std::unique_ptr<DnsResolver> client,
                               std::string host, long long port, DnsCheckSettings settings)
    : ProbeCheck("DNS", std::move(context), host, std::to_string(port)),
      client_(client ? std::move(client) : std::make_unique<DnsResolver>()),
      settings_(std::move(settings)) {
    // The base class was given its own copy of host first, since bases are initialised before the
    // body runs, so moving host here is harmless.
    client_->SetServer(std::move(host), port);
    client_->SetTimeout(settings_.timeout);
}

void ThreadDNSCheck::Probe() {
    const std::string target = TargetText();
    // Query type 0 asks for an A record; any other value asks for PTR.
    const auto type = settings_.queryType == 0 ? DnsResolver::Type::A : DnsResolver::Type::PTR;
    const std::string answer = net::Trim(ServerText(client_->Query(settings_.requestIpDomain, type)));
    const std::string expected = net::Trim(settings_.expectIpDomain);
    // With no expected text, any answer passes, even an empty one.
    if (expected.empty()) {
        SetPassed();
        result_text = target + " DNS succeed. DNS Result: " + answer + "]";
    } else if (Lower(expected) == Lower(answer)) {
        SetPassed();
        result_text = target + " DNS succeed. DNS Result matches " + answer + "]";
    } else {
        SetFailed();
        result_text = target + " DNS Error. DNS result does not match]";
    }
}

std::string ThreadDNSCheck::EscapedErrorText(const std::exception& e) const {
    return ConnectError(" DNS Connection Error:", e);
}

// Probe calls through client_, so it relies on running before this reset.
void ThreadDNSCheck::CleanUp() noexcept { client_.reset(); }

std::unique_ptr<CheckItem> BuildDNSCheck(const ServiceRow& row, const CheckBuild& b) {
    DnsCheckSettings s;
    s.queryType = row.GetInt("dns_query_type");
    s.requestIpDomain = row.Get("dns_request_ip_domain");
    s.expectIpDomain = row.Get("dns_expect_ip_domain");
    s.timeout = row.GetInt("timeout");
    // The ssl_ columns are read with the row but a DNS check has no TLS variant.
    return std::make_unique<ThreadDNSCheck>(b.context, std::make_unique<DnsResolver>(), row.Get("ip"),
                                            row.GetInt("port"), std::move(s));
}

} // namespace velmora
