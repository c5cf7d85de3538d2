#include "WebClient.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA and
// reports every byte as taken. Returning any other count would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

} // namespace

WebReply Fetch(const std::string& url, const std::string& token, const std::string& caFile,
               const std::string& method) {
    WebReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    // With an empty token the list stays null, and a null CURLOPT_HTTPHEADER adds no headers.
    if (!token.empty()) {
        headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // The 20 s limit covers the whole transfer. NOSIGNAL keeps libcurl from using signals to
    // enforce it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    }
    // On failure status keeps its 0 and error carries libcurl's text, so callers can tell "no
    // answer" from an HTTP code.
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.error = curl_easy_strerror(rc);
    }
    // The header list must outlive curl_easy_perform, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Exchange(int fd, const std::string& bytes, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    };
    size_t sent = 0;
    std::string got;
    while (left() > 0) {
        // POLLOUT is requested only while unsent bytes remain, so a fully sent request waits just
        // for the answer.
        pollfd p{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
        // left() can reach zero or below after the loop test. A negative poll timeout would wait
        // with no end, so at least 1 ms is passed.
        if (::poll(&p, 1, std::max(1, left())) <= 0) {
            continue;
        }
        // Incoming data is handled first; after a read the loop polls again before sending more.
        if (p.revents & POLLIN) {
            char buf[8192];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break; // closed (or reset)
            }
            got.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (p.revents & POLLOUT) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                // The peer stopped taking the request: read what it answered.
                sent = bytes.size();
                continue;
            }
            sent += static_cast<size_t>(n);
        } else if (p.revents & (POLLERR | POLLHUP)) {
            break;
        }
    }
    return got;
}

} // namespace velmora::test
