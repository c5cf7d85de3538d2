/*
 * Turns result records into the spool's byte payload and back, builds the SQL text that stores one
 * record or a group of records, and hands out result ids. EncodeResult writes a format tag and
 * then each field as 8-byte little-endian integers or length-prefixed text. DecodeResult reads
 * either layout through Reader and refuses short input or leftover bytes. The statement builders
 * insert values only after passing them through the caller's escaper, and `replay` adds a
 * last_access guard to the service update. ResultIdSource packs a millisecond start, an optional
 * hash of the poller's name and a sequence into one integer.
 */
#include "ResultRecord.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>
#include <unordered_map>

namespace velmora {

namespace {

// Writes the two's-complement value in 8 bytes, lowest first, so negative numbers round-trip
// through Reader::Int; 258 becomes 02 01 00 00 00 00 00 00.
void PutInt(std::string& out, long long v) {
    const auto u = static_cast<unsigned long long>(v);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
}

// The length goes before the bytes and there is no terminator, so text holding NUL bytes comes
// back whole.
void PutText(std::string& out, const std::string& s) {
    PutInt(out, static_cast<long long>(s.size()));
    out += s;
}

// Reads from the front of `in`. Once `ok` is false it is never set back to true, so a caller can
// make several reads and check `ok` only once at the end.
struct Reader {
    std::string_view in;
    bool ok = true;
    long long Int() {
        if (in.size() < 8) {
            ok = false;
            return 0;
        }
        unsigned long long u = 0;
        for (int i = 0; i < 8; ++i) {
            u |= static_cast<unsigned long long>(static_cast<unsigned char>(in[i])) << (8 * i);
        }
        in.remove_prefix(8);
        return static_cast<long long>(u);
    }
    std::string Text() {
        const long long n = Int();
        // Refuses a negative length and any length longer than the bytes left. The cast to
        // unsigned avoids comparing a signed value with size_t.
        if (!ok || n < 0 || static_cast<unsigned long long>(n) > in.size()) {
            ok = false;
            return {};
        }
        std::string s(in.substr(0, static_cast<size_t>(n)));
        in.remove_prefix(static_cast<size_t>(n));
        return s;
    }
};

constexpr long long kFormat = 1; // the payload's layout version
// The layout with the run's marks after the message: the maintenance mark and the
// acknowledgement clearing, then the suppressing parent (0 none). A record that has none of
// them is written in the first layout.
constexpr long long kFormatMarks = 2;

} // namespace

std::string EncodeResult(const ResultRecord& r) {
    std::string out;
    out.reserve(96 + r.time.size() + r.status.size() + r.message.size());
    // The two mark fields are written only under format 2. A record with no marks gets exactly the
    // first layout's bytes.
    const bool marks = r.inMaintenance || r.clearAck || r.suppressedBy != 0;
    PutInt(out, marks ? kFormatMarks : kFormat);
    PutInt(out, r.resultId);
    PutInt(out, r.serviceId);
    PutText(out, r.time);
    PutInt(out, r.counter);
    PutText(out, r.status);
    PutInt(out, r.responseTime);
    PutInt(out, r.alarmMessage ? 1 : 0);
    PutText(out, r.message);
    if (marks) {
        // Bit 0 is maintenance and bit 1 is the acknowledgement clearing, so a record with both
        // set writes 3.
        PutInt(out, (r.inMaintenance ? 1 : 0) | (r.clearAck ? 2 : 0));
        PutInt(out, r.suppressedBy);
    }
    return out;
}

std::optional<ResultRecord> DecodeResult(std::string_view bytes) {
    Reader rd{bytes};
    const long long format = rd.Int();
    // When fewer than 8 bytes are present, Int returns 0, which already fails the format test.
    if ((format != kFormat && format != kFormatMarks) || !rd.ok) {
        return std::nullopt;
    }
    ResultRecord r;
    r.resultId = rd.Int();
    r.serviceId = rd.Int();
    r.time = rd.Text();
    // The stored value is 8 bytes wide but the counter is an int, so it is narrowed here.
    r.counter = static_cast<int>(rd.Int());
    r.status = rd.Text();
    r.responseTime = rd.Int();
    r.alarmMessage = rd.Int() != 0;
    r.message = rd.Text();
    if (format == kFormatMarks) {
        const long long marks = rd.Int();
        r.inMaintenance = (marks & 1) != 0;
        r.clearAck = (marks & 2) != 0;
        r.suppressedBy = rd.Int();
    }
    // Trailing bytes count as a failure too: a format-1 payload followed by 16 extra bytes is
    // refused rather than read as marks.
    if (!rd.ok || !rd.in.empty()) {
        return std::nullopt;
    }
    return r;
}

// Counts lead bytes, meaning every byte except the 10xxxxxx continuation bytes. The cut falls
// before the lead byte of character max+1, so the kept characters keep their continuation bytes.
// For "héllo" with max 2, the result is "hé" (3 bytes).
std::string CutUtf8(const std::string& text, size_t max) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

// The counter and the ids are integers and go in unescaped; the time and status go through
// `escape`. With clearAck the acknowledgement columns are reset in the same update.
std::string ServiceStateStatement(const ResultRecord& r, const TextEscaper& escape, bool replay) {
    return "update service set current_no_of_cons_alarm=" + std::to_string(r.counter) +
           ",last_access=\"" + escape(r.time) + "\",service_status=\"" + escape(r.status) +
           "\"" + (r.clearAck ? std::string(",ack_by=\"\",ack_comment=\"\",ack_at=NULL") : "") +
           " where id=" + std::to_string(r.serviceId) +
           (replay ? " and last_access<=\"" + escape(r.time) + "\"" : std::string());
}

// Checks only where the separators sit, not that the other characters are digits, and returns the
// first 16 characters.
std::string MinuteOf(const std::string& time) {
    // "yyyy-MM-dd HH:mm" and the seconds
    if (time.size() < 16 || time[4] != '-' || time[7] != '-' || time[10] != ' ' || time[13] != ':') {
        return {};
    }
    return time.substr(0, 16);
}

// The set removes duplicate (service, minute) pairs and orders them, so each pair appears once and
// the query text does not depend on the order of the records. Each pair matches the seconds :00 to
// :59 of its minute.
std::string StoredMinutesQuery(const std::vector<ResultRecord>& records, const TextEscaper& escape) {
    std::set<std::pair<long long, std::string>> wanted;
    for (const ResultRecord& r : records) {
        const std::string minute = MinuteOf(r.time);
        if (!minute.empty()) {
            wanted.emplace(r.serviceId, minute);
        }
    }
    std::string where;
    for (const auto& [service, minute] : wanted) {
        const std::string m = escape(minute);
        where += (where.empty() ? "(" : " or (") + std::string("service_id=") + std::to_string(service) +
                 " and access_datetime between \"" + m + ":00\" and \"" + m + ":59\")";
    }
    if (where.empty()) {
        return {};
    }
    return "select service_id, date_format(access_datetime,\"%Y-%m-%d %H:%i\") as m, result_id "
           "from access_history where " + where;
}

// curdate() is the server's date, so a run from an earlier day is counted as 0 however late it is
// stored.
std::string ReportCountedValue(const std::string& timeLiteral) {
    return "if(cast(" + timeLiteral + " as datetime)<curdate(),0,1)";
}

// The in_maintenance column is added only for a marked record, and the suppressed_by column only
// when suppressedBy is nonzero, so an unmarked row leaves both to the table.
std::vector<std::string> ResultStatements(const ResultRecord& r, const TextEscaper& escape, bool replay) {
    std::vector<std::string> out;
    const std::string id = std::to_string(r.resultId);
    const std::string service = std::to_string(r.serviceId);
    const std::string time = "\"" + escape(r.time) + "\"";
    const std::string status = "\"" + escape(r.status) + "\"";
    if (r.alarmMessage) {
        out.push_back("insert into alarm_msg_history (alarm_datetime,service_id,msg,"
                      "service_status,result_id) values (" +
                      time + "," + service + ",\"" + escape(CutUtf8(r.message, 255)) + "\"," +
                      status + "," + id + ")");
    }
    out.push_back(ServiceStateStatement(r, escape, replay));
    const bool suppressed = r.suppressedBy != 0;
    out.push_back("insert into access_history (access_datetime,service_id,response_time,"
                  "service_status,result_id,report_counted" +
                  std::string(r.inMaintenance ? ",in_maintenance" : "") +
                  (suppressed ? ",suppressed_by" : "") + ") values (" + time + "," + service + "," +
                  std::to_string(r.responseTime) + "," + status + "," + id + "," + ReportCountedValue(time) +
                  (r.inMaintenance ? ",\"y\"" : "") +
                  (suppressed ? "," + std::to_string(r.suppressedBy) : "") + ")");
    return out;
}

std::vector<std::string> BatchStatements(const std::vector<ResultRecord>& records,
                                         const TextEscaper& escape, bool replay) {
    std::vector<std::string> out;
    if (records.empty()) {
        return out;
    }
    const auto quoted = [&](const std::string& s) { return "\"" + escape(s) + "\""; };
    // A no-op update on a repeated result id: only that row is skipped, any other error of
    // the statement is still reported.
    constexpr const char* kKeepStored = " on duplicate key update result_id=result_id";

    std::string alarms;
    for (const ResultRecord& r : records) {
        if (!r.alarmMessage) {
            continue;
        }
        alarms += alarms.empty() ? "insert into alarm_msg_history (alarm_datetime,service_id,msg,"
                                   "service_status,result_id) values "
                                 : ",";
        alarms += "(" + quoted(r.time) + "," + std::to_string(r.serviceId) + "," +
                  quoted(CutUtf8(r.message, 255)) + "," + quoted(r.status) + "," +
                  std::to_string(r.resultId) + ")";
    }
    if (!alarms.empty()) {
        out.push_back(alarms + kKeepStored);
    }

    // The last record of each service, in the order the services first appear.
    std::vector<const ResultRecord*> last;
    // Maps a service to its position in `last`. A later record replaces the pointer but keeps the
    // first position: records of services A, B, A give last = [third record, second record].
    std::unordered_map<long long, size_t> slot;
    for (const ResultRecord& r : records) {
        const auto [it, added] = slot.try_emplace(r.serviceId, last.size());
        if (added) {
            last.push_back(&r);
        } else {
            last[it->second] = &r;
        }
    }
    std::string counter = "current_no_of_cons_alarm=case id";
    // Used only in the replay guard: each row's last_access is compared with the time of that
    // service's last record in the group.
    std::string lastTime = "case id"; // the service's last time in the group
    std::string access = "last_access=case id";
    std::string status = "service_status=case id";
    std::string ids;
    for (const ResultRecord* r : last) {
        const std::string when = " when " + std::to_string(r->serviceId) + " then ";
        counter += when + std::to_string(r->counter);
        access += when + quoted(r->time);
        lastTime += when + quoted(r->time);
        status += when + quoted(r->status);
        ids += (ids.empty() ? "" : ",") + std::to_string(r->serviceId);
    }
    // A replay leaves a service row whose state is newer than the group's.
    const std::string notNewer = replay ? " and last_access<=" + lastTime + " end" : std::string();
    out.push_back("update service set " + counter + " end," + access + " end," + status +
                  " end where id in (" + ids + ")" + notNewer);
    // The acknowledgements cleared by a pass in the group.
    std::string acked;
    for (const ResultRecord& r : records) {
        if (r.clearAck) {
            acked += (acked.empty() ? "" : ",") + std::to_string(r.serviceId);
        }
    }
    if (!acked.empty()) {
        out.push_back("update service set ack_by=\"\",ack_comment=\"\",ack_at=NULL where id in (" +
                      acked + ")" + notNewer);
    }

    // Once any record of the group is marked, the column is present for every row, so unmarked
    // rows write "n". Likewise rows without a suppressing parent write NULL when the column is
    // present.
    const bool marked = std::any_of(records.begin(), records.end(),
                                    [](const ResultRecord& r) { return r.inMaintenance; });
    // The suppressing parent's column only when a record of the group names one.
    const bool suppressed = std::any_of(records.begin(), records.end(),
                                        [](const ResultRecord& r) { return r.suppressedBy != 0; });
    std::string history = "insert into access_history (access_datetime,service_id,response_time,"
                          "service_status,result_id,report_counted" +
                          std::string(marked ? ",in_maintenance" : "") +
                          (suppressed ? ",suppressed_by" : "") + ") values ";
    bool first = true;
    for (const ResultRecord& r : records) {
        history += (first ? "(" : ",(") + quoted(r.time) + "," + std::to_string(r.serviceId) +
                   "," + std::to_string(r.responseTime) + "," + quoted(r.status) + "," +
                   std::to_string(r.resultId) + "," + ReportCountedValue(quoted(r.time)) +
                   (marked ? (r.inMaintenance ? ",\"y\"" : ",\"n\"") : "");
        if (suppressed) {
            history += "," + (r.suppressedBy != 0 ? std::to_string(r.suppressedBy) : "NULL");
        }
        history += ")";
        first = false;
    }
    // The access_history insert always carries the no-op update, while the alarm insert carries it
    // only when there are alarm rows.
    out.push_back(history + kKeepStored);
    return out;
}

namespace {
// Uses the system clock, so a clock that goes back gives a smaller value; Next guards against
// this.
long long MsSince2020() {
    using namespace std::chrono;
    const auto base = sys_days{year{2020} / 1 / 1};
    return duration_cast<milliseconds>(system_clock::now() - base).count();
}
constexpr int kSeqBits = 22;
// A named source: the name's bits, then the sequence.
constexpr int kPollerBits = 10;
// 22 − 10 leaves a 12-bit sequence, up to 4096 ids per start, for a named source.
constexpr int kNamedSeqBits = kSeqBits - kPollerBits;
} // namespace

ResultIdSource::ResultIdSource() : epochMs_(MsSince2020()) {}

ResultIdSource::ResultIdSource(std::string_view pollerName)
    : ResultIdSource(MsSince2020(), pollerName) {}

// The name's hash is shifted above the 12 sequence bits, so it fills bits 12–21, below the start.
ResultIdSource::ResultIdSource(long long startMs, std::string_view pollerName)
    : epochMs_(startMs), seqBits_(kNamedSeqBits),
      poller_(static_cast<long long>(PollerBits(pollerName)) << kNamedSeqBits) {}

int ResultIdSource::PollerBits(std::string_view pollerName) {
    // FNV-1a, 64 bits, folded to the field's width.
    unsigned long long h = 14695981039346656037ULL;
    for (const char c : pollerName) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    // Folds the upper bits down so that all 64 bits affect the 10 bits kept.
    h ^= h >> 32;
    h ^= h >> 16;
    return static_cast<int>(h & ((1U << kPollerBits) - 1));
}

// Reads bits 12–21. For an id from an unnamed source these bits are part of its sequence.
int ResultIdSource::PollerBitsOf(long long id) {
    return static_cast<int>((id >> kNamedSeqBits) & ((1LL << kPollerBits) - 1));
}

// When the sequence is used up, the start moves to the current time but at least one millisecond
// past the old start, so ids keep rising even if the clock went back. The start is always shifted
// by 22 bits: a named source at start 1000 with poller bits 5 and sequence 7 gives
// (1000<<22)|(5<<12)|7.
long long ResultIdSource::Next() {
    if (seq_ >= (1LL << seqBits_)) {
        epochMs_ = std::max(epochMs_ + 1, MsSince2020());
        seq_ = 0;
    }
    return (epochMs_ << kSeqBits) | poller_ | seq_++;
}

} // namespace velmora
