#include "HostilePeers.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace velmora::test::hostile {

namespace {

// Sends all of `data` unless the client goes away or the server stops; false then.
bool SendAll(int fd, const std::string& data, const std::atomic<bool>& stopping) {
    size_t done = 0;
    while (done < data.size()) {
        if (stopping.load()) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Drains what the client sent; false when it has closed.
bool ClientOpen(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Reads one HTTP request (headers and a Content-Length body); false when the client closed.
bool ReadRequest(int fd, const std::atomic<bool>& stopping) {
    std::string in;
    char buf[4096];
    size_t need = std::string::npos;
    while (!stopping.load()) {
        if (need == std::string::npos) {
            const size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const size_t cl = in.find("Content-Length:");
                if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 15));
                need = end + 4 + length;
            }
        }
        if (need != std::string::npos && in.size() >= need) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.append(buf, static_cast<size_t>(n));
    }
    return false;
}

const char* kEnvelope =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:n=\"http://schemas.xmlsoap.org/ws/2004/09/enumeration\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\"><s:Header/><s:Body><n:EnumerateResponse>"
    "<n:EnumerationContext/><w:Items>";
const char* kEnvelopeEnd = "</w:Items><w:EndOfSequence/></n:EnumerateResponse></s:Body></s:Envelope>";

} // namespace

std::string Filler(size_t bytes) { return std::string(bytes, 'x'); }

std::string BinaryJunk() {
    static const char junk[] = "A\0B\x1B[2J\x1B]0;pwned\x07\xFF\xFE\xC3(\x7F" "C";
    return std::string(junk, sizeof junk - 1);
}

Handler EndlessLines(std::string line) {
    return [line = line + "\r\n"](int fd, const std::atomic<bool>& stopping) {
        while (SendAll(fd, line, stopping)) {
        }
    };
}

Handler Trickle(std::string text, std::string drip, int everyMs) {
    return [text, drip, everyMs](int fd, const std::atomic<bool>& stopping) {
        if (!SendAll(fd, text, stopping)) return;
        for (size_t i = 0; !stopping.load() && ClientOpen(fd); ++i) {
            if (!drip.empty() && !SendAll(fd, std::string(1, drip[i % drip.size()]), stopping)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        }
    };
}

Handler Flood() {
    return [](int fd, const std::atomic<bool>& stopping) {
        const std::string chunk(64 * 1024, 'y');
        while (SendAll(fd, chunk, stopping)) {
        }
    };
}

Handler Binary(std::string text) {
    return [text](int fd, const std::atomic<bool>& stopping) {
        if (!SendAll(fd, text, stopping)) return;
        while (!stopping.load() && ClientOpen(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
}

Handler HttpReply(std::string body) {
    return [body](int fd, const std::atomic<bool>& stopping) {
        while (ReadRequest(fd, stopping)) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml;charset=UTF-8\r\n"
                                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            if (!SendAll(fd, head + body, stopping)) return;
        }
    };
}

Handler HttpEndlessBody() {
    return [](int fd, const std::atomic<bool>& stopping) {
        if (!ReadRequest(fd, stopping)) return;
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", stopping)) return;
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        while (SendAll(fd, chunk, stopping)) {
        }
    };
}

Handler HttpSlowAnswer(int delayMs, std::string location) {
    return [delayMs, location](int fd, const std::atomic<bool>& stopping) {
        while (ReadRequest(fd, stopping)) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            while (!stopping.load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const std::string answer =
                location.empty() ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n")
                                 : "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
            if (!SendAll(fd, answer, stopping)) return;
        }
    };
}

std::string WideWsManReply(int properties, int emptyInstances) {
    std::string xml = kEnvelope;
    xml += "<p:Win32_Process xmlns:p=\"urn:p\">";
    for (int i = 0; i < properties; ++i) xml += "<p:P" + std::to_string(i) + ">v</p:P" + std::to_string(i) + ">";
    xml += "</p:Win32_Process>";
    for (int i = 0; i < emptyInstances; ++i) xml += "<p:Win32_Process xmlns:p=\"urn:p\"/>";
    return xml + kEnvelopeEnd;
}

std::string DeepWsManReply(int depth) {
    std::string xml = kEnvelope;
    xml += "<p:Win32_Process xmlns:p=\"urn:p\"><p:Caption>";
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    xml += "</p:Caption></p:Win32_Process>";
    return xml + kEnvelopeEnd;
}

} // namespace velmora::test::hostile
