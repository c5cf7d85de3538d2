#pragma once
// One pager message over SNPP (level 1): PAGE, MESS, SEND, QUIT.
#include "alarms/AlarmMethodSettings.h"
#include "alarms/AlarmSender.h"

namespace velmora {

class ThreadSNPP : public AlarmSender {
public:
    ThreadSNPP(const AlarmMethodSettings::Snpp& settings, std::string pagerId, std::string text);
    void Execute() override;

private:
    AlarmMethodSettings::Snpp settings_;
    std::string pagerId_;
    std::string text_;
};

} // namespace velmora
