#include "ThreadSNTPCheck.h"

#include "checks/CheckBuilders.h"

#include "SntpPacket.h"
#include "net/NetError.h"

namespace velmora {

ThreadSNTPCheck::ThreadSNTPCheck(CheckContext context, std::unique_ptr<net::UdpClient> client,
                                 std::string host, long long port, SntpCheckSettings settings)
    : ProbeCheck("SNTP", std::move(context), std::move(host), std::to_string(port)),
      client_(client ? std::move(client) : std::make_unique<net::UdpClient>()), port_(port),
      settings_(settings) {
    settings_.timeout = net::EffectiveTimeout(settings_.timeout);
}

void ThreadSNTPCheck::Probe() {
    // The name lookup and the wait for the answer share the one timeout.
    const auto deadline = net::Deadline::In(settings_.timeout);
    client_->Open(Host(), port_, deadline);
    opened_ = true;
    client_->Send(sntp::BuildRequest(std::chrono::system_clock::now()));
    // Wait for an answer of at least 48 bytes; shorter datagrams are not answers.
    TimePoint serverTime = sntp::ZeroTime();
    std::optional<std::string> notSynchronised;
    while (auto answer = client_->Receive(1024, deadline)) {
        if (auto t = sntp::TransmitTime(*answer)) {
            serverTime = *t;
            notSynchronised = sntp::NotSynchronisedText(*answer);
            break;
        }
    }
    SetPassed();
    result_text = TargetText() + " SNTP Connection Succeed]";
    if (settings_.compareTime) {
        const auto c = sntp::Compare(serverTime, std::chrono::system_clock::now(), settings_.timeDifferent);
        result_text += c.text;
        if (!c.passed) SetFailed();
    }
    // A server that says its own clock is not synchronised answers, but its time is no
    // time to go by.
    if (notSynchronised) {
        SetFailed();
        result_text += *notSynchronised;
    }
}

std::string ThreadSNTPCheck::EscapedErrorText(const std::exception& e) const {
    if (!opened_) return ConnectError(" SNTP Connection Error:", e);
    return TargetText() + " SNTP Server Time = " + sntp::FormatServerTime(sntp::ZeroTime()) +
           ": Get Time Error:" + ErrorMessage(e) + "]";
}

void ThreadSNTPCheck::CleanUp() noexcept { client_.reset(); }

std::unique_ptr<CheckItem> BuildSNTPCheck(const ServiceRow& row, const CheckBuild& b) {
    SntpCheckSettings s;
    s.bufferSize = row.GetInt("buffer_size", 8192);
    s.compareTime = row.GetInt("sntp_compare_time") != 0;
    s.timeDifferent = row.GetInt("sntp_time_different");
    s.timeout = row.GetInt("timeout");
    return std::make_unique<ThreadSNTPCheck>(b.context, std::make_unique<net::UdpClient>(), row.Get("ip"),
                                             row.GetInt("port"), s);
}

} // namespace velmora
