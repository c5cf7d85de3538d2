#pragma once
// What the endpoint answers, without the network: the token check, GET /metrics and the
// read-only JSON API. Service data comes from the engine's metrics (its cache); only the
// history of one service is read from the database.
#include "engine/EngineMetrics.h"
#include "web/ApiJson.h"
#include "web/HttpMessage.h"
#include "web/PrometheusText.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

class WebApi {
public:
    // The last `n` history entries of a service, newest first; throws when the database
    // cannot answer.
    using HistorySource = std::function<std::vector<HistoryEntry>(long long id, int n)>;

    static constexpr int kDefaultHistory = 100;
    static constexpr int kMaxHistory = 1000;

    WebApi(const EngineMetrics& metrics, std::string token, HistorySource history,
           ProcessInfo info);

    HttpResponse Handle(const HttpRequest& request) const;

private:
    bool Authorized(const std::string& header) const;
    HttpResponse ServiceRequest(const std::string& rest, const HttpRequest& request) const;

    const EngineMetrics& metrics_;
    std::string token_;
    HistorySource history_;
    ProcessInfo info_;
    // Scrapes take turns over the sample lines kept from the last one.
    mutable std::mutex textMutex_;
    mutable MetricsTextBuilder text_;
};

} // namespace velmora
