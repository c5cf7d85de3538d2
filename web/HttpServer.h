#pragma once
// A small HTTP(S) server on its own threads, over libmicrohttpd: one handler for every
// request, a bounded number of connections, a bounded request size and an idle timeout, so
// no client can hold it up or make it grow.
#include "web/HttpMessage.h"
#include "web/MetricsSettings.h"

#include <functional>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace velmora {

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    struct Options {
        ListenAddress listen;    // port 0: any free port (see Port())
        std::string certPem;     // both set: HTTPS
        std::string keyPem;
        unsigned maxConnections = 16;  // further connections are closed at once
        size_t maxRequestBytes = 64 * 1024;
        unsigned idleTimeoutSeconds = 10;
    };

    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving; false with `error` when the address cannot be used.
    bool Start(const Options& options, Handler handler, std::string& error);
    // Closes the listening socket and every connection; returns when no handler runs.
    void Stop();
    int Port() const { return port_; }

    // One call of the library's request callback (on a connection's thread).
    int Answer(MHD_Connection* c, const char* url, const char* method, const char* upload,
               size_t* uploadSize, void** state);

private:
    MHD_Daemon* daemon_ = nullptr;
    Options options_;
    Handler handler_;
    int port_ = 0;
};

} // namespace velmora
