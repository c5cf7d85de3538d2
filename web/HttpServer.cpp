/*
 * Serves HTTP(S) through a libmicrohttpd daemon on a socket this code binds itself, and hands
 * every request to one Handler whose HttpResponse becomes a library response. Start binds with
 * Listen, reads the real port back and starts the daemon with limits on connections,
 * per-connection memory and idle time. Stop tears the daemon down. The library calls OnRequest
 * several times per request, and OnRequest forwards each call to Answer. The first call creates a
 * RequestState, later calls count and drop body chunks, and the last call runs the handler.
 * Completed then frees the state.
 */
#include "HttpServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

// What the server keeps per request between the calls of the handler.
struct RequestState {
    size_t bytes = 0;   // request body read so far
    // Set once a 413 has been queued, so the later calls of the same request neither queue a
    // second answer nor run the handler.
    bool refused = false;
};

// MUST_COPY makes the library copy the body, so `r` may be destroyed once this returns. The
// response is destroyed right after queuing because a queued response holds its own reference.
MHD_Result Queue(MHD_Connection* c, const HttpResponse& r) {
    MHD_Response* response = MHD_create_response_from_buffer(
        r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    for (const auto& [name, value] : r.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result ret = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return ret;
}

HttpResponse TooLarge() {
    HttpResponse r;
    r.status = 413;
    r.body = "request too large\n";
    return r;
}

// Called once per query argument. A key without a value is stored as "", and a repeated key keeps
// the last value the library reports.
MHD_Result CollectArgument(void* out, MHD_ValueKind, const char* key, const char* value) {
    if (key != nullptr) {
        (*static_cast<std::map<std::string, std::string>*>(out))[key] = value ? value : "";
    }
    return MHD_YES;
}

// The library's completion hook runs when a request ends, however it ended. It frees the state
// Answer allocated and clears the slot.
void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<RequestState*>(*state);
    *state = nullptr;
}

// A listening socket on the address; -1 with `error`.
int Listen(const ListenAddress& a, std::string& error) {
    const int fd = ::socket(a.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR lets a restarted program bind the port while connections of the previous run
    // linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage ss{};
    socklen_t len = 0;
    // For IPv6 the socket is also set IPV6_V6ONLY, so "[::]" does not claim the same port for
    // IPv4-mapped traffic.
    if (a.ipv6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(a.port));
        ::inet_pton(AF_INET6, a.address.c_str(), &s6->sin6_addr);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        len = sizeof *s6;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(a.port));
        ::inet_pton(AF_INET, a.address.c_str(), &s4->sin_addr);
        len = sizeof *s4;
    }
    // Up to 64 pending connections are queued by the kernel before the daemon accepts them.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel assigned, so a configured port 0 still gives Port() the real
// number. Returns 0 if getsockname fails.
int BoundPort(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        return 0;
    }
    if (ss.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

MHD_Result OnRequest(void* self, MHD_Connection* c, const char* url, const char* method,
                     const char*, const char* upload, size_t* uploadSize, void** state) {
    return static_cast<HttpServer*>(self)->Answer(c, url, method, upload, uploadSize, state) ==
                   MHD_YES
               ? MHD_YES
               : MHD_NO;
}

} // namespace

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const Options& options, Handler handler, std::string& error) {
    // Stopping first makes a second Start replace the running daemon instead of leaking it.
    Stop();
    options_ = options;
    handler_ = std::move(handler);
    const int fd = Listen(options_.listen, error);
    if (fd < 0) {
        return false;
    }
    port_ = BoundPort(fd);
    // HTTPS is used only when both PEM strings are non-empty. ServerOptions has already refused a
    // half-set pair.
    const bool tls = !options_.certPem.empty() && !options_.keyPem.empty();
    // One thread per connection, so a slow handler (for example, a history query waiting on the
    // database) stalls only its own client.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_POLL;
    if (tls) {
        flags |= MHD_USE_TLS;
    }
    if (options_.listen.ipv6) {
        flags |= MHD_USE_IPv6;
    }
    // Connection pool: the request line and headers must fit in it, so a larger request
    // is refused by the library before it reaches the handler.
    MHD_OptionItem ops[] = {
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(options_.maxConnections), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(options_.maxRequestBytes),
         nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(options_.idleTimeoutSeconds),
         nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Completed), nullptr},
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0,
         tls ? const_cast<char*>(options_.certPem.c_str()) : nullptr},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0,
         tls ? const_cast<char*>(options_.keyPem.c_str()) : nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr,
                               &OnRequest, this, MHD_OPTION_ARRAY, ops, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        // The library has closed the socket it was given.
        error = tls ? "the server could not start (is the certificate or key unusable?)"
                    : "the server could not start";
        return false;
    }
    return true;
}

void HttpServer::Stop() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_); // closes the listening socket too
        daemon_ = nullptr;
    }
}

int HttpServer::Answer(MHD_Connection* c, const char* url, const char* method, const char*,
                       size_t* uploadSize, void** state) {
    auto* rs = static_cast<RequestState*>(*state);
    // The first call carries only the head, so no body has been seen yet.
    if (rs == nullptr) {
        // The head has arrived: a body announced over the limit is refused unread.
        rs = new RequestState;
        *state = rs;
        const char* length =
            MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // With the default limit of 65536, a Content-Length of 100000 gets a 413 before any body
        // is read. A value that is not a number parses as 0 and passes this check, but the body
        // count below still applies.
        if (length != nullptr && std::strtoull(length, nullptr, 10) > options_.maxRequestBytes) {
            rs->refused = true;
            return Queue(c, TooLarge());
        }
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // The API reads no body: it is counted and dropped.
        rs->bytes += *uploadSize;
        *uploadSize = 0;
        // For example, three chunks of 30000 bytes reach 90000 on the third chunk, which queues
        // the 413. Any chunks after that are still counted and dropped.
        if (rs->bytes > options_.maxRequestBytes && !rs->refused) {
            rs->refused = true;
            return Queue(c, TooLarge());
        }
        return MHD_YES;
    }
    // A refused request reaches its last call here; the client gets the 413 that was already
    // queued.
    if (rs->refused) {
        return MHD_YES;
    }
    HttpRequest request;
    request.method = method ? method : "";
    request.path = url ? url : "";
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &CollectArgument, &request.query);
    if (const char* auth =
            MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION)) {
        request.authorization = auth;
    }
    HttpResponse response;
    // Only std::exception is caught. Its message goes into the 500 body unchanged.
    try {
        response = handler_(request);
    } catch (const std::exception& e) {
        response.status = 500;
        response.body = std::string("internal error: ") + e.what() + "\n";
    }
    return Queue(c, response);
}

} // namespace velmora
