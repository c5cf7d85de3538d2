#pragma once
// "WMI HD Freespace": the free space of the chosen fixed disk, or of all fixed disks
// summed, must not be below the threshold. Starts from a failed outcome.
#include "checks/ProbeCheck.h"
#include "ThreadWMIProcessCheck.h"
#include "WmiQuery.h"

namespace velmora {

class ThreadWMIHDSpaceCheck : public ProbeCheck {
public:
    // `threshold`: minimum free bytes; `driveSelection`: 0 all drives, 1..10 "C:".."L:".
    ThreadWMIHDSpaceCheck(CheckContext context, WmiCheckSettings settings, long long threshold,
                          long long driveSelection);
    const std::string& DriveName() const { return drive_; }
    wmi::QueryLimits limits;

private:
    void Probe() override;
    std::string EscapedErrorText(const std::exception& e) const override;
    WmiCheckSettings settings_;
    long long threshold_;
    std::string drive_;
};

} // namespace velmora
