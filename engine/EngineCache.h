#pragma once
// The engine's copy of what it needs to run: the `service` rows (with their URL details and
// alarm state), the hour grid and the contacts per service. Kept from the last successful
// reads; while the database is out of reach (or results wait in the spool, so the stored
// alarm state is behind) the minute tick and the hour-grid gate decide from it with the
// same rules as their queries, and each result advances the alarm state here.
#include "alarms/AlarmMethodSettings.h"
#include "engine/Dispatch.h"
#include "engine/EngineMetrics.h"
#include "foundation/Clock.h"
#include "store/ServiceRow.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ZUVOzedovUzivara;

class EngineCache {
public:
    // Reads every service row, URL detail, grid row, contact list and alarm method row;
    // throws DatabaseError (the cache is then unchanged).
    void Load(ZUVOzedovUzivara& db);
    bool Loaded() const { return loaded_; }

    // The cache as a file (written to a temporary name and renamed over `path`, so a crash
    // leaves the old or the new copy), for a start while the server is out of reach.
    // Save returns false with `error`; LoadFile returns false for a missing or damaged file.
    bool Save(const std::string& path, std::string& error) const;
    bool LoadFile(const std::string& path);
    // The rows of alarm_method and alarm_method_extra_fields as last read.
    const std::vector<AlarmRow>& MethodRows() const { return methodRows_; }
    const std::vector<AlarmRow>& ExtraRows() const { return extraRows_; }

    // A fresher copy of one row (from the due query); its URL details are kept when the
    // copy has none.
    void UpdateService(const ServiceRow& row);
    // The services due at the local time, in the due query's order (ip, then service).
    std::vector<ServiceRow> Due(const LocalTime& now) const;
    std::optional<ServiceRow> Find(long long id) const;
    size_t ServiceCount() const { return services_.size(); }
    // Every service as the HTTP endpoint shows it, in id order.
    std::vector<ServiceStatus> Summaries() const;

    // The weekday column's values of the grid rows of the hour, in table order.
    std::vector<std::string> GateValues(const LocalTime& now) const;

    void SetContacts(long long serviceId, std::vector<Contact> contacts);
    // The service's contacts as last read (none when never read).
    std::vector<Contact> Contacts(long long serviceId) const;

    // A stored (or spooled) result: the new failure count, status word and access time.
    void ApplyResult(long long serviceId, int counter, const std::string& status,
                     const std::string& time);

    // One column of a cached service row ("" when the service or the column is unknown),
    // and a change of it.
    std::string Column(long long serviceId, std::string_view name) const;
    void SetColumn(long long serviceId, std::string_view name, const std::string& value);

private:
    struct GridRow {
        long long hour = 0;
        std::map<std::string, std::string> days; // "mon".."sun" -> "yes"/"no"
    };
    // Rows as plain values in the order of `columns_` (far smaller than one map per row).
    struct Entry {
        std::vector<std::string> values;
        std::vector<std::pair<std::string, std::string>> urlDetails;
    };
    ServiceRow ToRow(const Entry& e) const;
    const std::string& Value(const Entry& e, size_t column) const;
    size_t ColumnIndex(std::string_view name) const; // npos when absent
    void SetColumns(std::vector<std::string> columns);
    std::vector<std::string> columns_;
    // Service rows built from the cache share one sorted list of names; `toRow_` gives the
    // cache column of each. `fromRow_` maps the cache columns into the last row layout seen
    // by UpdateService (npos: the row lacks the column), so a tick's rows are copied without
    // a search per column.
    std::shared_ptr<const std::vector<std::string>> rowNames_;
    std::vector<size_t> toRow_;
    std::shared_ptr<const std::vector<std::string>> fromLayout_;
    std::vector<size_t> fromRow_;
    size_t idColumn_ = 0, statusColumn_ = 0, byColumn_ = 0, hourColumn_ = 0, minuteColumn_ = 0,
           ipColumn_ = 0, serviceColumn_ = 0, counterColumn_ = 0, stateColumn_ = 0,
           accessColumn_ = 0;
    std::map<long long, Entry> services_;
    std::vector<GridRow> grid_;
    std::map<long long, std::vector<Contact>> contacts_;
    std::vector<AlarmRow> methodRows_, extraRows_;
    bool loaded_ = false;
};

} // namespace velmora
