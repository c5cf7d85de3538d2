#pragma once
// The mark of a service in the main window's list: inside a maintenance window (its own
// icon, the reason and the end as tooltip) or acknowledged (its own icon, who and the
// comment as tooltip). A window wins over an acknowledgement.
#include "store/MaintenanceWindow.h"

#include <QIcon>
#include <QString>

#include <string>
#include <vector>

namespace velmora {

struct ServiceMark {
    enum class Kind { None, Maintenance, Acknowledged };
    Kind kind = Kind::None;
    QString toolTip;
};

ServiceMark MarkOf(const std::vector<MaintenanceWindow>& windows, long long serviceId,
                   const std::string& host, const std::string& ackBy,
                   const std::string& ackComment, const LocalTime& now);

namespace pictures {
QIcon InMaintenance(); // a wrench on amber
QIcon Acknowledged();  // a tick on blue
} // namespace pictures

} // namespace velmora
