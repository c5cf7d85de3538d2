/*
 * Checks WMI instances for a list of names and is the base of the process check. The class name
 * and the match rule are virtual, so a subclass reuses Probe with another class and rule. Probe
 * runs one instance query and fails with the connection error if there is one. Otherwise it asks
 * MissingItems which listed names no row matches, and fails with that list or passes with empty
 * result text.
 */
#include "ThreadWMIProcessCheck.h"

#include "checks/CheckBuilders.h"
#include "net/NetError.h"

namespace velmora {

ThreadWMIProcessCheck::ThreadWMIProcessCheck(CheckContext context, WmiCheckSettings settings)
    : ThreadWMIProcessCheck("WMI Process", std::move(context), std::move(settings)) {}

// The name list is passed as the port text shown for the check.
ThreadWMIProcessCheck::ThreadWMIProcessCheck(std::string type, CheckContext context, WmiCheckSettings settings)
    : ProbeCheck(std::move(type), std::move(context), settings.computer, settings.nameList), settings_(std::move(settings)) {}

bool ThreadWMIProcessCheck::Matches(const wmi::InstanceTable& table, size_t row, const std::string& name) const {
    // The comparison is exact and case-sensitive.
    return table.Cell(row, "Caption") == name;
}

void ThreadWMIProcessCheck::Probe() {
    const wmi::QueryResult q = wmi::QueryInstances(
        {settings_.computer, settings_.wmiNamespace, settings_.username, settings_.password, settings_.tls}, ClassName(),
        limits);
    if (!q.connectionError.empty()) {
        // Nothing answered as WinRM: say why rather than report every name missing.
        SetFailed();
        result_text =
            "[" + settings_.computer + " : " + settings_.nameList + " WMI Connection Error:" + q.connectionError + "]";
        return;
    }
    const wmi::InstanceTable& table = q.table;
    // Each listed item is trimmed before comparing, and instance rows are read from index 1.
    const std::string missing = wmi::MissingItems(settings_.nameList, [&](const std::string& item) {
        const std::string name = net::Trim(item);
        for (size_t row = 1; row < table.rows.size(); ++row)
            if (Matches(table, row, name)) return true;
        return false;
    });
    if (!missing.empty()) {
        SetFailed();
        result_text = "[" + settings_.computer + " : " + missing + " WMI Failed]";
    } else {
        SetPassed();
        // A pass leaves no result text.
        result_text.clear();
    }
}

std::string ThreadWMIProcessCheck::EscapedErrorText(const std::exception& e) const {
    return "[" + settings_.computer + " : " + settings_.nameList + " WMI Connection Error:" + ErrorMessage(e) + "]";
}

// Shared by the WMI builders; the name list always comes from the wmi_process_name column.
WmiCheckSettings WmiSettingsFromRow(const ServiceRow& row) {
    WmiCheckSettings s;
    s.computer = row.Get("ip");
    s.wmiNamespace = row.Get("wmi_namespace");
    s.username = row.Get("username");
    s.password = row.Get("password");
    s.nameList = row.Get("wmi_process_name");
    s.tls = TlsSettingsFromRow(row);
    return s;
}

std::unique_ptr<CheckItem> BuildWMIProcessCheck(const ServiceRow& row, const CheckBuild& b) {
    return std::make_unique<ThreadWMIProcessCheck>(b.context, WmiSettingsFromRow(row));
}

} // namespace velmora
