#pragma once
// The HTTP endpoint of a program that runs the engine: started from [Metrics] of
// SysInit.ini when Listen= is set, serving /metrics and the JSON API until destroyed. It
// must be destroyed before the engine whose metrics it reads.
#include "engine/EngineMetrics.h"
#include "store/ZUVOzedovUzivara.h"
#include "web/HistoryReader.h"
#include "web/HttpServer.h"
#include "web/MetricsSettings.h"
#include "web/WebApi.h"

#include <memory>
#include <string>

namespace velmora {

class MetricsEndpoint {
public:
    // Serves `metrics` as the settings say; throws std::runtime_error with the reason when
    // the address, the certificate files or the port cannot be used.
    MetricsEndpoint(const EngineMetrics& metrics, const MetricsSettings& settings,
                    const ConnectionParams& database);
    int Port() const { return server_.Port(); }

private:
    HistoryReader history_;
    WebApi api_;
    HttpServer server_;
};

// The endpoint of the settings file (InitSettings().SettingsPath): none when [Metrics]
// Listen= is absent or empty. A failure to start is written to the system log and the
// program goes on without the endpoint.
std::unique_ptr<MetricsEndpoint> StartMetricsEndpoint(const EngineMetrics& metrics,
                                                      const ConnectionParams& database);

} // namespace velmora
