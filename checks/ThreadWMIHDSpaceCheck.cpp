/*
 * Checks free disk space over WMI by querying Win32_LogicalDisk. It sums FreeSpace over the
 * fixed-disk rows, or takes the value of the selected drive, and compares the result with the
 * threshold. The constructor starts the check as failed with connection error text, which Probe
 * overwrites with its outcome. The builder reads the threshold and the drive number from the row.
 */
#include "ThreadWMIHDSpaceCheck.h"

#include "checks/CheckBuilders.h"

#include <limits>

namespace velmora {

ThreadWMIHDSpaceCheck::ThreadWMIHDSpaceCheck(CheckContext context, WmiCheckSettings settings,
                                             long long threshold, long long driveSelection)
    : ProbeCheck("WMI HD Freespace", std::move(context), settings.computer, std::to_string(threshold)),
      settings_(std::move(settings)), threshold_(threshold), drive_(wmi::DriveName(driveSelection)) {
    // If Probe never sets an outcome, this failed state and text remain.
    SetFailed();
    result_text = "[" + settings_.computer + " : " + " WMI Connection Error]";
}

void ThreadWMIHDSpaceCheck::Probe() {
    const std::string head = "[" + settings_.computer + " : ";
    {
        const wmi::QueryResult q = wmi::QueryInstances(
            {settings_.computer, settings_.wmiNamespace, settings_.username, settings_.password, settings_.tls},
            "Win32_LogicalDisk", limits);
        const wmi::InstanceTable& table = q.table;
        if (!q.connectionError.empty()) {
            SetFailed();
            result_text = head + "WMI Connection Error:" + q.connectionError + "]";
        } else if (table.propertyCount <= 0) {
            SetFailed();
            result_text = head + "WMI Connection Error]";
        } else {
            long long total = 0;
            // Instance rows are read from index 1, as in the process check.
            for (size_t row = 1; row < table.rows.size(); ++row) {
                if (table.Cell(row, "MediaType") != "12") continue;  // fixed hard disks only
                const long long free = wmi::CellToInt64(table.Cell(row, "FreeSpace"));
                // A single drive takes the value of the last matching row. With no match the total
                // stays 0, which fails any positive threshold.
                if (drive_ == "All") {
                    // Saturate rather than wrap on absurd values.
                    if (__builtin_add_overflow(total, free, &total))
                        total = free > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
                } else if (drive_ == table.Cell(row, "DeviceID")) {
                    total = free;
                }
            }
            const std::string shown = " Harddisk freespace=" + wmi::FormatBytes(total) + "]";
            // A total equal to the threshold passes.
            if (total < threshold_) {
                SetFailed();
                result_text = head + "has not enough freespace. " + drive_ + shown;
            } else {
                SetPassed();
                result_text = head + "has enough freespace. " + drive_ + shown;
            }
        }
    }
}

std::string ThreadWMIHDSpaceCheck::EscapedErrorText(const std::exception& e) const {
    // Errors thrown from Probe get the same connection error prefix.
    return "[" + settings_.computer + " : " + "WMI Connection Error:" + ErrorMessage(e) + "]";
}

std::unique_ptr<CheckItem> BuildWMIHDSpaceCheck(const ServiceRow& row, const CheckBuild& b) {
    // wmi_freespace is read as text and taken as a 64-bit integer (0 when it is not one).
    const long long threshold = wmi::CellToInt64(row.Get("wmi_freespace"));
    // The drive number is turned into a drive name by wmi::DriveName.
    return std::make_unique<ThreadWMIHDSpaceCheck>(b.context, WmiSettingsFromRow(row), threshold,
                                                   row.GetInt("wmi_specified_drive"));
}

} // namespace velmora
