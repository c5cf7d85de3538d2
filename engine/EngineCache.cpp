/*
 * Keeps an in-memory copy of the service table, its URL details, the scheduling grid, the contacts
 * and the alarm method rows. Load fills it from the database, and Save and LoadFile write and read
 * it as one framed private file. Each service is an Entry whose values follow columns_. SetColumns
 * turns column names into positions once, and ToRow builds a ServiceRow from an Entry on demand.
 * Due, Find, Summaries and GateValues read the cache; UpdateService, ApplyResult, SetColumn and
 * SetContacts keep it current between loads. A load either replaces all state or leaves it
 * untouched.
 */
#include "EngineCache.h"

#include "engine/Schedule.h"
#include "foundation/AppFiles.h"
#include "foundation/RedactUrl.h"
#include "store/ResultJournal.h"
#include "store/ZUVOzedovUzivara.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace velmora {

namespace {

// Each row becomes a map from column name to value, so the alarm method rows need no fixed layout.
std::vector<AlarmRow> ReadRows(ZUVOzedovUzivara& db, const std::string& sql) {
    const DbResult result = db.Query(sql);
    std::vector<AlarmRow> rows;
    for (const DbRow& r : result) {
        AlarmRow row;
        for (size_t i = 0; i < result.Columns().size(); ++i) {
            row[result.Columns()[i]] = r.At(i);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The file: one frame (length, CRC-32) around length-prefixed texts.
void Put(std::string& out, const std::string& s) {
    // Eight bytes of length, least significant first, then the bytes themselves. Example: "ab"
    // becomes 02 00 00 00 00 00 00 00 'a' 'b'.
    const auto n = static_cast<unsigned long long>(s.size());
    char length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    out.append(length, 8);
    out += s;
}
// The pair count is written as decimal text, then each key and value in map order. PutMap and the
// readers in LoadFile must match.
void PutMap(std::string& out, const std::map<std::string, std::string, std::less<>>& m) {
    Put(out, std::to_string(m.size()));
    for (const auto& [k, v] : m) {
        Put(out, k);
        Put(out, v);
    }
}

// A reader over the payload. A failed read sets ok to false and returns an empty value without
// consuming anything, so callers check ok in their loop conditions.
struct In {
    std::string_view rest;
    bool ok = true;
    std::string Text() {
        if (rest.size() < 8) {
            ok = false;
            return {};
        }
        unsigned long long n = 0;
        for (int i = 0; i < 8; ++i) {
            n |= static_cast<unsigned long long>(static_cast<unsigned char>(rest[i])) << (8 * i);
        }
        rest.remove_prefix(8);
        // A length larger than the bytes left fails instead of reading past the end.
        if (n > rest.size()) {
            ok = false;
            return {};
        }
        std::string s(rest.substr(0, n));
        rest.remove_prefix(n);
        return s;
    }
    // Only decimal digits are accepted. A count above the bytes left is rejected, because each
    // item takes at least eight bytes, so a corrupt count cannot start a huge loop. The in-loop
    // check also stops the multiplication before it can overflow. Example: "12" with 30 bytes left
    // gives 12; with 5 left it fails.
    size_t Count() {
        const std::string t = Text();
        size_t n = 0;
        for (const char c : t) {
            if (c < '0' || c > '9' || n > rest.size()) {
                ok = false;
                return 0;
            }
            n = n * 10 + static_cast<size_t>(c - '0');
        }
        return ok && n <= rest.size() ? n : (ok = false, 0);
    }
};

constexpr const char* kCacheFormat = "velmora engine cache 1";

} // namespace

// Order: format tag, columns, each service's values (one per column, no count of their own) and
// URL details, grid rows, contacts, then method rows and extra rows. LoadFile reads in exactly
// this order, so changing one needs the other.
bool EngineCache::Save(const std::string& path, std::string& error) const {
    std::string body;
    Put(body, kCacheFormat);
    Put(body, std::to_string(columns_.size()));
    for (const std::string& c : columns_) {
        Put(body, c);
    }
    Put(body, std::to_string(services_.size()));
    for (const auto& [id, e] : services_) {
        for (const std::string& v : e.values) {
            Put(body, v);
        }
        Put(body, std::to_string(e.urlDetails.size()));
        for (const auto& [k, v] : e.urlDetails) {
            Put(body, k);
            Put(body, v);
        }
    }
    Put(body, std::to_string(grid_.size()));
    for (const GridRow& g : grid_) {
        Put(body, std::to_string(g.hour));
        // The days map is copied into the comparator type PutMap takes.
        PutMap(body, {g.days.begin(), g.days.end()});
    }
    Put(body, std::to_string(contacts_.size()));
    for (const auto& [id, list] : contacts_) {
        Put(body, std::to_string(id));
        Put(body, std::to_string(list.size()));
        for (const Contact& c : list) {
            Put(body, c.name);
            Put(body, c.email);
            Put(body, c.sms);
            Put(body, c.pager_id);
        }
    }
    // Both row lists share one layout: a row count, then one PutMap per row.
    for (const auto* rows : {&methodRows_, &extraRows_}) {
        Put(body, std::to_string(rows->size()));
        for (const AlarmRow& r : *rows) {
            PutMap(body, {r.begin(), r.end()});
        }
    }
    // The copy holds the passwords of the services and alarm methods.
    return ReplaceAppFile(path, FrameRecord(body), NewFileModeFor(path, FileKind::Private), error);
}

// Everything is parsed into locals first. Members change only after the whole payload has been
// checked, so a bad or short file returns false and leaves the cache as it was.
bool EngineCache::LoadFile(const std::string& path) {
    std::string bytes;
    if (!ReadAppFile(path, bytes)) {
        return false;
    }
    const FrameScan scan = ScanFrames(bytes, 1);
    // Exactly one frame must cover every byte of the file; trailing bytes or a damaged frame
    // reject it.
    if (scan.payloads.size() != 1 || scan.validBytes != bytes.size()) {
        return false;
    }
    In in{scan.payloads[0]};
    if (in.Text() != kCacheFormat) {
        return false;
    }
    std::vector<std::string> columns;
    for (size_t n = in.Count(); in.ok && n > 0; --n) {
        columns.push_back(in.Text());
    }
    std::vector<Entry> entries;
    for (size_t n = in.Count(); in.ok && n > 0; --n) {
        Entry e;
        // Each entry reads exactly as many values as there are columns, matching Save, which
        // writes no count per entry.
        for (size_t c = 0; in.ok && c < columns.size(); ++c) {
            e.values.push_back(in.Text());
        }
        for (size_t d = in.Count(); in.ok && d > 0; --d) {
            std::string k = in.Text();
            // The key is read in its own statement because the order in which emplace_back's
            // arguments are evaluated is unspecified, and the value must come second.
            e.urlDetails.emplace_back(std::move(k), in.Text());
        }
        entries.push_back(std::move(e));
    }
    std::vector<GridRow> grid;
    for (size_t n = in.Count(); in.ok && n > 0; --n) {
        GridRow g;
        // std::atoll turns text that is not a number into 0.
        g.hour = std::atoll(in.Text().c_str());
        for (size_t c = in.Count(); in.ok && c > 0; --c) {
            std::string k = in.Text();
            g.days[k] = in.Text();
        }
        grid.push_back(std::move(g));
    }
    std::map<long long, std::vector<Contact>> contacts;
    for (size_t n = in.Count(); in.ok && n > 0; --n) {
        const long long id = std::atoll(in.Text().c_str());
        std::vector<Contact>& list = contacts[id];
        for (size_t c = in.Count(); in.ok && c > 0; --c) {
            Contact k;
            k.name = in.Text();
            k.email = in.Text();
            k.sms = in.Text();
            k.pager_id = in.Text();
            list.push_back(std::move(k));
        }
    }
    // The first list refills methodRows_, the second extraRows_, in the order Save wrote them.
    std::vector<AlarmRow> rows[2];
    for (auto& list : rows) {
        for (size_t n = in.Count(); in.ok && n > 0; --n) {
            AlarmRow r;
            for (size_t c = in.Count(); in.ok && c > 0; --c) {
                std::string k = in.Text();
                r[k] = in.Text();
            }
            list.push_back(std::move(r));
        }
    }
    // Bytes left over after the last list mean the file does not match this layout, so it is
    // rejected.
    if (!in.ok || !in.rest.empty()) {
        return false;
    }
    SetColumns(std::move(columns));
    services_.clear();
    for (Entry& e : entries) {
        // Services are keyed by the id column found through SetColumns. Of two entries with the
        // same id, the later one stays.
        const long long id = std::atoll(Value(e, idColumn_).c_str());
        services_[id] = std::move(e);
    }
    grid_ = std::move(grid);
    contacts_ = std::move(contacts);
    methodRows_ = std::move(rows[0]);
    extraRows_ = std::move(rows[1]);
    loaded_ = true;
    return true;
}

// All queries are read into locals before any member is assigned, so the members always come from
// one load.
void EngineCache::Load(ZUVOzedovUzivara& db) {
    DbResult rows = db.Query("SELECT * from service");
    std::vector<std::string> columns = rows.Columns();
    std::map<long long, Entry> services;
    // Here "id" is matched exactly. When it is missing, idAt equals the column count and every id
    // becomes 0.
    const auto idAt = std::find(columns.begin(), columns.end(), "id") - columns.begin();
    for (size_t n = 0; n < rows.size(); ++n) {
        // The row's values become the entry's: a large table is held once, not twice.
        Entry e;
        e.values = rows.TakeRow(n).TakeValues();
        const long long id = static_cast<size_t>(idAt) < e.values.size()
                                 ? std::atoll(e.values[static_cast<size_t>(idAt)].c_str())
                                 : 0;
        services[id] = std::move(e);
    }
    for (const DbRow& r : db.Query("SELECT * from service_url_detail")) {
        // URL details whose service_id names no loaded service are dropped.
        const auto it = services.find(r.GetInt("service_id"));
        if (it != services.end()) {
            it->second.urlDetails.emplace_back(r.Get("fieldname"), r.Get("fieldvalue"));
        }
    }
    std::vector<GridRow> grid;
    for (const DbRow& r : db.Query("select * from scheduling")) {
        GridRow g;
        // -1 is passed as the fallback, so a row without a usable hour matches no hour in
        // GateValues.
        g.hour = r.GetInt("schedule_time", -1);
        for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
            g.days[day] = r.Get(day);
        }
        grid.push_back(std::move(g));
    }
    std::map<long long, std::vector<Contact>> contacts;
    // All contacts are read in one query and grouped by service, with the same columns
    // ContactQueryText selects.
    for (const DbRow& r : db.Query(
             "Select service_contact_person.service_id as service_id, contact_person.name as "
             "name, contact_person.email as email,contact_person.sms as sms, "
             "contact_person.pager_id as pager_id from service_contact_person,contact_person "
             "where service_contact_person.contact_person_id=contact_person.id")) {
        contacts[r.GetInt("service_id")].push_back(
            {r.Get("name"), r.Get("email"), r.Get("sms"), r.Get("pager_id")});
    }
    std::vector<AlarmRow> methodRows = ReadRows(db, "select * from alarm_method");
    std::vector<AlarmRow> extraRows = ReadRows(db, "select * from alarm_method_extra_fields");
    SetColumns(std::move(columns));
    services_ = std::move(services);
    grid_ = std::move(grid);
    contacts_ = std::move(contacts);
    methodRows_ = std::move(methodRows);
    extraRows_ = std::move(extraRows);
    loaded_ = true;
}

void EngineCache::SetColumns(std::vector<std::string> columns) {
    columns_ = std::move(columns);
    // A missing column is mapped to columns_.size(), an index Value treats as out of range, so it
    // reads as "". Resetting fromLayout_ makes UpdateService rebuild fromRow_ for the new columns.
    const auto at = [this](const char* name) {
        const size_t i = ColumnIndex(name);
        return i == std::string::npos ? columns_.size() : i;
    };
    idColumn_ = at("id");
    statusColumn_ = at("status");
    byColumn_ = at("schedule_by");
    hourColumn_ = at("schedule_hour");
    minuteColumn_ = at("schedule_minute");
    ipColumn_ = at("ip");
    serviceColumn_ = at("service");
    counterColumn_ = at("current_no_of_cons_alarm");
    stateColumn_ = at("service_status");
    accessColumn_ = at("last_access");
    ServiceRow::Layout layout = ServiceRow::LayoutOf(columns_);
    rowNames_ = std::move(layout.names);
    toRow_ = std::move(layout.from);
    fromLayout_.reset();
}

size_t EngineCache::ColumnIndex(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (SqlTextEquals(columns_[i], name)) {
            return i;
        }
    }
    return std::string::npos;
}

// The static empty string lets every out-of-range column be returned by reference.
const std::string& EngineCache::Value(const Entry& e, size_t column) const {
    static const std::string none;
    return column < e.values.size() ? e.values[column] : none;
}

// toRow_ holds, for each name in rowNames_, its position in columns_; FromSorted takes the values
// in that order.
ServiceRow EngineCache::ToRow(const Entry& e) const {
    std::vector<std::string> values;
    values.reserve(toRow_.size());
    for (const size_t i : toRow_) {
        values.push_back(Value(e, i));
    }
    ServiceRow row = ServiceRow::FromSorted(rowNames_, std::move(values));
    row.urlDetails = e.urlDetails;
    return row;
}

void EngineCache::UpdateService(const ServiceRow& row) {
    // A cache that was never loaded takes its columns from the first row it is given.
    if (columns_.empty()) {
        std::vector<std::string> names;
        for (const auto& [name, value] : row.Columns()) {
            names.push_back(name);
        }
        SetColumns(std::move(names));
    }
    // The mapping from cache columns to row positions is rebuilt only when the row's shared name
    // list differs from the last one. lower_bound relies on Names() being sorted.
    if (fromLayout_ != row.SharedNames()) {
        fromLayout_ = row.SharedNames();
        fromRow_.assign(columns_.size(), std::string::npos);
        const std::vector<std::string>& names = row.Names();
        for (size_t i = 0; i < columns_.size(); ++i) {
            const auto at = std::lower_bound(names.begin(), names.end(), columns_[i]);
            if (at != names.end() && *at == columns_[i]) {
                fromRow_[i] = static_cast<size_t>(at - names.begin());
            }
        }
    }
    // operator[] adds an entry for a new id. Columns the row lacks are cleared rather than kept.
    Entry& slot = services_[row.GetInt("id")];
    slot.values.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const size_t from = fromRow_[i];
        if (from == std::string::npos) {
            slot.values[i].clear();
        } else {
            slot.values[i] = row.Values()[from];
        }
    }
    // A row without URL details keeps the ones already cached.
    if (!row.urlDetails.empty()) {
        slot.urlDetails = row.urlDetails;
    }
}

std::vector<ServiceRow> EngineCache::Due(const LocalTime& now) const {
    const std::string hh = TwoDigits(now.hour), mm = TwoDigits(now.minute);
    std::vector<const Entry*> due;
    for (const auto& [id, e] : services_) {
        if (IsDue(Value(e, statusColumn_), Value(e, byColumn_), Value(e, hourColumn_),
                  Value(e, minuteColumn_), hh, mm)) {
            due.push_back(&e);
        }
    }
    // "order by ip, service" under a case-insensitive collation; the id after.
    const auto key = [this](const Entry* e) {
        const auto lower = [](std::string s) {
            while (!s.empty() && s.back() == ' ') {
                s.pop_back();
            }
            for (char& c : s) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return s;
        };
        return std::make_tuple(lower(Value(*e, ipColumn_)), lower(Value(*e, serviceColumn_)),
                               std::atoll(Value(*e, idColumn_).c_str()));
    };
    // Keys are built once per entry instead of inside the comparator.
    std::vector<std::pair<decltype(key(nullptr)), const Entry*>> keyed;
    keyed.reserve(due.size());
    for (const Entry* e : due) {
        keyed.emplace_back(key(e), e);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ServiceRow> out;
    out.reserve(keyed.size());
    for (const auto& [k, e] : keyed) {
        out.push_back(ToRow(*e));
    }
    return out;
}

std::optional<ServiceRow> EngineCache::Find(long long id) const {
    const auto it = services_.find(id);
    if (it == services_.end()) {
        return std::nullopt;
    }
    return ToRow(it->second);
}

std::vector<ServiceStatus> EngineCache::Summaries() const {
    // Missing columns give npos, which Value reads as "", so their fields become 0, false or
    // empty. The host is passed through RedactServiceAddress before it is shown.
    const size_t titleColumn = ColumnIndex("title"), portColumn = ColumnIndex("port"),
                 ackColumn = ColumnIndex("ack_by");
    std::vector<ServiceStatus> out;
    out.reserve(services_.size());
    for (const auto& [id, e] : services_) {
        ServiceStatus s;
        s.id = id;
        s.title = Value(e, titleColumn);
        s.type = Value(e, serviceColumn_);
        s.host = RedactServiceAddress(s.type, Value(e, ipColumn_));
        s.port = std::atoll(Value(e, portColumn).c_str());
        s.monitoring = Value(e, statusColumn_);
        s.status = Value(e, stateColumn_);
        s.lastAccess = Value(e, accessColumn_);
        s.consecutiveFailures = std::atoi(Value(e, counterColumn_).c_str());
        s.acknowledged = !Value(e, ackColumn).empty();
        out.push_back(std::move(s));
    }
    return out;
}

// One value per grid row whose hour equals now.hour, taken from the weekday's column; a row
// without that day gives "".
std::vector<std::string> EngineCache::GateValues(const LocalTime& now) const {
    const std::string column = WeekdayColumn(IsoWeekday(now));
    std::vector<std::string> values;
    for (const GridRow& g : grid_) {
        if (g.hour == now.hour) {
            const auto it = g.days.find(column);
            values.push_back(it == g.days.end() ? "" : it->second);
        }
    }
    return values;
}

void EngineCache::SetContacts(long long serviceId, std::vector<Contact> contacts) {
    contacts_[serviceId] = std::move(contacts);
}

std::vector<Contact> EngineCache::Contacts(long long serviceId) const {
    const auto it = contacts_.find(serviceId);
    // A copy is returned; an unknown service gets an empty list.
    return it == contacts_.end() ? std::vector<Contact>{} : it->second;
}

void EngineCache::ApplyResult(long long serviceId, int counter, const std::string& status,
                              const std::string& time) {
    const auto it = services_.find(serviceId);
    if (it == services_.end()) {
        return;
    }
    std::vector<std::string>& v = it->second.values;
    // Unknown services are ignored, and a column missing from the table is skipped by the size
    // check, since its index equals the column count.
    for (const auto& [column, value] :
         {std::pair{counterColumn_, std::to_string(counter)}, std::pair{stateColumn_, status},
          std::pair{accessColumn_, time}}) {
        if (column < v.size()) {
            v[column] = value;
        }
    }
}

std::string EngineCache::Column(long long serviceId, std::string_view name) const {
    const auto it = services_.find(serviceId);
    const size_t column = ColumnIndex(name);
    // "" comes back both for an unknown service and for an unknown column.
    if (it == services_.end() || column == std::string::npos) {
        return "";
    }
    return Value(it->second, column);
}

void EngineCache::SetColumn(long long serviceId, std::string_view name, const std::string& value) {
    const auto it = services_.find(serviceId);
    const size_t column = ColumnIndex(name);
    // An unknown service or column leaves the cache unchanged without notice.
    if (it != services_.end() && column < it->second.values.size()) {
        it->second.values[column] = value;
    }
}

} // namespace velmora
