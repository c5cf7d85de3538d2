#include "EngineCache.h"

#include "engine/Schedule.h"
#include "store/ZUVOzedovUzivara.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

// The order of "order by ip, service" under a case-insensitive collation; the id after.
bool DueOrder(const ServiceRow& a, const ServiceRow& b) {
    const auto lower = [](std::string s) {
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        for (char& c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    const auto ka = std::make_tuple(lower(a.Get("ip")), lower(a.Get("service")), a.GetInt("id"));
    const auto kb = std::make_tuple(lower(b.Get("ip")), lower(b.Get("service")), b.GetInt("id"));
    return ka < kb;
}

} // namespace

void EngineCache::Load(ZUVOzedovUzivara& db) {
    std::map<long long, ServiceRow> services;
    for (const DbRow& r : db.Query("SELECT * from service")) {
        ServiceRow row = r.ToServiceRow();
        services[row.GetInt("id")] = std::move(row);
    }
    for (const DbRow& r : db.Query("SELECT * from service_url_detail")) {
        const auto it = services.find(r.GetInt("service_id"));
        if (it != services.end()) {
            it->second.urlDetails.emplace_back(r.Get("fieldname"), r.Get("fieldvalue"));
        }
    }
    std::vector<GridRow> grid;
    for (const DbRow& r : db.Query("select * from scheduling")) {
        GridRow g;
        g.hour = r.GetInt("schedule_time", -1);
        for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
            g.days[day] = r.Get(day);
        }
        grid.push_back(std::move(g));
    }
    std::map<long long, std::vector<Contact>> contacts;
    for (const DbRow& r : db.Query(
             "Select service_contact_person.service_id as service_id, contact_person.name as "
             "name, contact_person.email as email,contact_person.sms as sms, "
             "contact_person.pager_id as pager_id from service_contact_person,contact_person "
             "where service_contact_person.contact_person_id=contact_person.id")) {
        contacts[r.GetInt("service_id")].push_back(
            {r.Get("name"), r.Get("email"), r.Get("sms"), r.Get("pager_id")});
    }
    services_ = std::move(services);
    grid_ = std::move(grid);
    contacts_ = std::move(contacts);
    loaded_ = true;
}

void EngineCache::UpdateService(const ServiceRow& row) {
    const long long id = row.GetInt("id");
    ServiceRow& slot = services_[id];
    auto details = std::move(slot.urlDetails);
    slot = row;
    if (slot.urlDetails.empty()) {
        slot.urlDetails = std::move(details);
    }
}

std::vector<ServiceRow> EngineCache::Due(const LocalTime& now) const {
    const std::string hh = TwoDigits(now.hour), mm = TwoDigits(now.minute);
    std::vector<ServiceRow> due;
    for (const auto& [id, row] : services_) {
        if (IsDue(row, hh, mm)) {
            due.push_back(row);
        }
    }
    std::sort(due.begin(), due.end(), DueOrder);
    return due;
}

const ServiceRow* EngineCache::Find(long long id) const {
    const auto it = services_.find(id);
    return it == services_.end() ? nullptr : &it->second;
}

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
    return it == contacts_.end() ? std::vector<Contact>{} : it->second;
}

void EngineCache::ApplyResult(long long serviceId, int counter, const std::string& status,
                              const std::string& time) {
    const auto it = services_.find(serviceId);
    if (it == services_.end()) {
        return;
    }
    it->second.Set("current_no_of_cons_alarm", std::to_string(counter));
    it->second.Set("service_status", status);
    it->second.Set("last_access", time);
}

} // namespace velmora
