// The engine's side of maintenance windows and acknowledgements: the windows read with each
// minute tick (kept for an outage) and the gate between result processing and dispatch.
#include "engine/MonitorEngine.h"

#include "foundation/AppFiles.h"
#include "foundation/InitSettings.h"
#include "store/MaintenanceStore.h"
#include "store/ResultJournal.h"
#include "store/ZUVOzedovUzivara.h"

#include <cstdio>

namespace velmora {

void MonitorEngine::RefreshWindows() {
    try {
        windows_ = LoadMaintenanceWindows(db_, FormatDateTime(Now()));
    } catch (const std::exception&) {
        return; // unreadable now: the copy read last stays in force
    }
    SaveWindows();
    metrics_.PublishMarks(ServiceSummaries());
}

std::vector<ServiceStatus> MonitorEngine::ServiceSummaries() const {
    std::vector<ServiceStatus> services = cache_.Summaries();
    if (!windows_.empty()) {
        const LocalTime now = ToLocal(Now());
        for (ServiceStatus& s : services) {
            s.inMaintenance = CoveringWindow(windows_, s.id, cache_.Column(s.id, "ip"), now) != nullptr;
        }
    }
    return services;
}

namespace {
std::string WindowsFilePath(bool console) { return MonitorEngine::CacheFilePath(console) + ".windows"; }
} // namespace

void MonitorEngine::SaveWindows() {
    if (InitSettings().AppDir.empty()) {
        return;
    }
    std::string text = EncodeWindows(windows_);
    if (text == windowsSaved_) {
        return;
    }
    std::string error;
    if (ReplaceAppFile(WindowsFilePath(console_), FrameRecord(text),
                       NewFileModeFor(WindowsFilePath(console_), FileKind::Private), error)) {
        windowsSaved_ = std::move(text);
    }
    // A copy that cannot be written is tried again at the next change; the cache file's
    // own failure is what the log reports.
}

void MonitorEngine::LoadWindowsFile() {
    std::string bytes;
    if (!windows_.empty() || !ReadAppFile(WindowsFilePath(console_), bytes)) {
        return;
    }
    const FrameScan scan = ScanFrames(bytes, 1);
    if (scan.payloads.size() == 1 && scan.validBytes == bytes.size()) {
        if (auto windows = DecodeWindows(scan.payloads[0])) {
            windows_ = std::move(*windows);
            windowsSaved_ = scan.payloads[0];
        }
    }
}

void MonitorEngine::NoteAcknowledgement(long long serviceId, const std::string& by,
                                        const std::string& comment) {
    cache_.SetColumn(serviceId, "ack_by", by);
    cache_.SetColumn(serviceId, "ack_comment", comment);
}

AlarmGateResult MonitorEngine::GateResult(const CheckContext& ctx, ResultPlan& plan,
                                          const std::string& time) {
    AlarmGateInput in;
    if (plan.store) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (!windows_.empty() &&
            std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
            const LocalTime at = ToLocal(FromLocal(y, mo, d, h, mi, s));
            in.inMaintenance =
                CoveringWindow(windows_, ctx.id, cache_.Column(ctx.id, "ip"), at) != nullptr;
        }
        in.heldAlarm = heldAlarms_.count(ctx.id) != 0;
        in.ackBy = cache_.Column(ctx.id, "ack_by");
        if (!in.ackBy.empty()) {
            in.ackComment = cache_.Column(ctx.id, "ack_comment");
        }
        in.keepOnSending = ctx.keep_on_sending;
    }
    const AlarmGateResult out = GateAlarms(plan, in);
    if (!plan.store) {
        return out; // a test run: the service's state is not its own
    }
    if (out.heldAlarm) {
        heldAlarms_.insert(ctx.id);
    } else {
        heldAlarms_.erase(ctx.id);
    }
    if (out.clearAck) {
        for (const char* column : {"ack_by", "ack_comment", "ack_at"}) {
            cache_.SetColumn(ctx.id, column, "");
        }
    }
    return out;
}

} // namespace velmora
