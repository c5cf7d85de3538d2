/*
 * Turns the [Metrics] settings into a running server. StartMetricsEndpoint loads the settings file
 * and builds a MetricsEndpoint, whose constructor gives the WebApi a history callback backed by
 * the HistoryReader and gives the HttpServer a handler that calls the WebApi. Members are
 * destroyed in reverse order, so server_ stops before api_ and history_, which its handler uses.
 */
#include "MetricsEndpoint.h"

#include "foundation/AppFiles.h"
#include "foundation/IniFile.h"
#include "foundation/InitSettings.h"
#include "foundation/SystemLog.h"

#include <stdexcept>

namespace velmora {

namespace {

// Checks everything before anything is bound. A half-set TLS pair, or a PEM file that cannot be
// read or is empty, throws with the setting named.
HttpServer::Options ServerOptions(const MetricsSettings& s) {
    HttpServer::Options o;
    std::string error;
    if (!ParseListen(s.listen, o.listen, error)) {
        throw std::runtime_error("Listen=" + s.listen + ": " + error);
    }
    if (s.tlsCert.empty() != s.tlsKey.empty()) {
        throw std::runtime_error("HTTPS needs both TlsCert= and TlsKey=");
    }
    if (!s.tlsCert.empty()) {
        if (!ReadAppFile(s.tlsCert, o.certPem) || o.certPem.empty()) {
            throw std::runtime_error("the certificate file " + s.tlsCert + " cannot be read");
        }
        if (!ReadAppFile(s.tlsKey, o.keyPem) || o.keyPem.empty()) {
            throw std::runtime_error("the key file " + s.tlsKey + " cannot be read");
        }
    }
    return o;
}

} // namespace

MetricsEndpoint::MetricsEndpoint(const EngineMetrics& metrics, const MetricsSettings& settings,
                                 const ConnectionParams& database)
    : history_(database),
      api_(metrics, settings.token,
           [this](long long id, int n) { return history_.Last(id, n); },
           ProcessInfo{VELMORA_VERSION, ProcessStartTime()}) {
    // This runs after the members are built, so a bad setting throws from the constructor and the
    // members are destroyed as usual.
    const HttpServer::Options options = ServerOptions(settings);
    std::string error;
    if (!server_.Start(options, [this](const HttpRequest& r) { return api_.Handle(r); },
                       error)) {
        throw std::runtime_error(settings.listen + ": " + error);
    }
}

std::unique_ptr<MetricsEndpoint> StartMetricsEndpoint(const EngineMetrics& metrics,
                                                      const ConnectionParams& database) {
    IniFile ini;
    std::string error;
    // A settings file that cannot be loaded means no endpoint, and nothing is written to the log.
    if (!ini.Load(InitSettings().SettingsPath, error)) {
        return nullptr;
    }
    const MetricsSettings settings = ReadMetricsSettings(ini);
    if (!settings.Enabled()) {
        return nullptr;
    }
    // Construction errors are caught here, logged and turned into nullptr, so the caller only has
    // to test for null.
    try {
        auto endpoint = std::make_unique<MetricsEndpoint>(metrics, settings, database);
        WriteSystemLog("The metrics endpoint listens on " + settings.listen +
                           (settings.tlsCert.empty() ? "" : " (HTTPS)") + ".",
                       LogInfo);
        return endpoint;
    } catch (const std::exception& e) {
        WriteSystemLog(std::string("The metrics endpoint cannot start : ") + e.what() + ".",
                       LogError);
        return nullptr;
    }
}

} // namespace velmora
