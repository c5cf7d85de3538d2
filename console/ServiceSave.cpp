/*
 * Stores a service and the rows that hang off it, all through the ZUVOzedovUzivara handle passed
 * in: a row insert, an update statement built as text, one service_url_detail row per post field
 * and one service_contact_person row per person. Contact people take two steps. ContactPersonIds
 * turns ticked names and groups into distinct person ids, then InsertContactPairs stores the pairs
 * not yet present. Database failures surface as exceptions from these calls, and ReportFailure
 * writes the text to the log and shows it.
 */
#include "console/ServiceSave.h"

#include "console/Dialogs.h"
#include "foundation/SystemLog.h"
#include "store/Schema.h"
#include "store/ServiceRecords.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace velmora {

// Reads the width from the column's schema definition: the digits after " VARCHAR(" (9
// characters), where atoi stops at the closing parenthesis, so a definition containing "
// VARCHAR(80)" gives 80. A definition without that text gives 0, as does one whose parenthesis
// starts with no digits.
int ServiceColumnWidth(const std::string& column) {
    const std::string definition = schema::ServiceColumnDefinition(column);
    const std::string::size_type open = definition.find(" VARCHAR(");
    if (open == std::string::npos) return 0;
    return std::atoi(definition.c_str() + open + 9);
}

long long InsertNewService(const ServiceRow& row, ZUVOzedovUzivara& db) {
    return InsertNewServiceRow(row, db);
}

// status is always written first, so every later column can be prefixed with a comma; a status
// entry in columns is skipped so it is not set twice.
std::string ServiceUpdateStatement(const ServiceRow& row, const std::vector<std::string>& columns,
                                   long long id, const ZUVOzedovUzivara& db) {
    std::string sql = "update service set status=" + db.Quote(row.Get("status"));
    for (const std::string& c : columns) {
        if (c == "status") {
            continue;
        }
        sql += "," + c + "=";
        // A numeric column takes the whole text as a number or 0: "42" gives 42, "42a" stops stoll
        // after 2 of its 3 characters and gives 0, and "" or a value beyond long long throws and
        // gives 0.
        if (IsNumericServiceColumn(c)) {
            long long v = 0;
            try {
                size_t used = 0;
                const std::string& t = row.Get(c);
                v = std::stoll(t, &used);
                if (used != t.size()) {
                    v = 0;
                }
            } catch (const std::exception&) {
                v = 0;
            }
            sql += std::to_string(v);
        } else {
            sql += db.Quote(row.Get(c));
        }
    }
    return sql + " where id=" + std::to_string(id);
}

// Each pair is its own insert, in the given order; a throw ends the loop and the rows already
// inserted stay.
void InsertPostFields(long long serviceId,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      ZUVOzedovUzivara& db) {
    for (const auto& [name, value] : fields) {
        db.Execute("insert into service_url_detail (service_id, fieldname, fieldvalue) values (" +
                   std::to_string(serviceId) + "," + db.Quote(name) + "," + db.Quote(value) + ")");
    }
}

// add keeps only positive ids not taken yet, so a name FindId cannot resolve (0) drops out, and a
// person reached both by name and through a group is listed once, where first met. The lines
// (person "Ann", group "Ops" holding Bob and Ann) give Ann's id, then Bob's.
std::vector<long long> ContactPersonIds(const std::vector<std::pair<bool, std::string>>& lines,
                                        ZUVOzedovUzivara& db) {
    std::vector<long long> ids;
    auto add = [&ids](long long id) {
        if (id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    };
    for (const auto& [group, name] : lines) {
        if (!group) {
            add(FindId("contact_person", "name", name, db));
            continue;
        }
        // An unknown group is skipped before its member query runs.
        const long long gid = FindId("contact_group", "name", name, db);
        if (gid == 0) {
            continue;
        }
        for (const DbRow& r : db.Query(
                 "select contact_person_id from contact_person_group where contact_group_id=" +
                 std::to_string(gid))) {
            add(r.GetInt("contact_person_id"));
        }
    }
    return ids;
}

void InsertContactPairs(long long serviceId, const std::vector<long long>& personIds,
                        ZUVOzedovUzivara& db) {
    for (long long pid : personIds) {
        const std::string where = " where service_id=" + std::to_string(serviceId) +
                                  " and contact_person_id=" + std::to_string(pid);
        // Counting first means saving the same service again adds no second row for a pair; an
        // empty result counts as not stored.
        const DbResult r = db.Query("select count(*) as n from service_contact_person" + where);
        if (!r.empty() && r[0].GetInt("n") > 0) {
            continue;
        }
        db.Execute("insert into service_contact_person (service_id, contact_person_id) values (" +
                   std::to_string(serviceId) + "," + std::to_string(pid) + ")");
    }
}

void ReportFailure(QWidget* parent, const char* code, const std::string& error) {
    const std::string text = std::string(code) + " : " + error;
    WriteSystemLog(text, LogError);
    dialogs::Error(parent, QString::fromStdString(text));
}

} // namespace velmora
