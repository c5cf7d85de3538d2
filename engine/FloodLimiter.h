#pragma once
// At most so many messages a minute per alarm method and recipient. A message beyond the limit
// is held: it is not delivered, and at the end of its minute one summary per method and
// recipient tells how many were held, by check type, and which came first. Alarms and recovery
// messages count alike. A limit of 0 holds nothing.
#include "alarms/AlarmMethodSettings.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora {

class FloodLimiter {
public:
    explicit FloodLimiter(int maxPerMinute = 0) : limit_(maxPerMinute) {}
    void SetLimit(int maxPerMinute) { limit_ = maxPerMinute; }
    bool Active() const { return limit_ > 0; }

    // The recipients one delivery counts against: each address of an e-mail list; else the
    // one recipient the delivery has (a contact's number or pager id, or the method's server
    // for syslog, SNMP and any other server-based method).
    static std::vector<std::string> RecipientKeys(const std::string& method,
                                                  const std::string& recipient);

    // One message of check type `type` over `method` to the recipient `key` in `minute`: true
    // when it goes out, false when it is held for the summary (which is then sent with the
    // alarm parameters of the first message held).
    bool Admit(const std::string& method, const std::string& key, long long minute,
               const std::string& type, const std::string& message, const AlarmParams& params);

    struct Summary {
        std::string method, recipient, text;
        AlarmParams params;
    };
    // The summaries of the minutes before `minute` (of every minute when none is given), in
    // the order method, recipient; the counts of those minutes are forgotten.
    std::vector<Summary> TakeEnded(std::optional<long long> minute);

    // "[Velmora Pro: 137 more alarms in this minute: 120 TCP, 17 URL; first: ...]": the types by
    // count, the larger first (equal counts by name).
    static std::string SummaryText(long long held,
                                   std::vector<std::pair<std::string, long long>> perType,
                                   const std::string& first);

private:
    struct Bucket {
        long long sent = 0, held = 0;
        std::map<std::string, long long> perType;
        std::string first;
        AlarmParams params;
    };
    int limit_;
    std::map<std::tuple<long long, std::string, std::string>, Bucket> buckets_; // minute, method, key
};

} // namespace velmora
