/*
 * Fetches a version page over HTTPS with libcurl and reads the newest version for a product key
 * from its XML. Execute sets up a scoped curl handle, collects the body through AppendBody into a
 * size-capped string and the status reason through ReadHeader, turns libcurl failures into
 * net::NetError or runtime_error, and then passes the body to LatestVersionFromPage. Every failure
 * ends in the catch blocks, which mark the outcome fields as failed, and the elapsed time is
 * recorded either way. VersionPageUrl picks the page address from the settings file.
 */
#include "ThreadURLVersionUpgrade.h"

#include "foundation/IniFile.h"
#include "foundation/InitSettings.h"
#include "net/CurlSupport.h"
#include "net/NetError.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <chrono>
#include <stdexcept>

namespace velmora {

namespace {

// Keeps the page; a page past the limit ends the transfer (curl reports a write error).
size_t AppendBody(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    // With 65000 bytes already kept and a chunk of 1000 arriving, 66000 exceeds 65536, so the
    // function returns 0 and curl_easy_perform ends with CURLE_WRITE_ERROR.
    if (body->size() + size * n > ThreadURLVersionUpgrade::kMaxPageBytes) return 0;
    body->append(data, size * n);
    return size * n;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 200 OK" -> "OK"); after a
// redirect the final response's line wins.
size_t ReadHeader(char* data, size_t size, size_t n, void* user) {
    const std::string line(data, size * n);
    // Only status lines are used. For "HTTP/1.1 200 OK" the second space is found and the text
    // after it is kept. A line such as "HTTP/2 200" has no second space, so the reason becomes
    // empty.
    if (line.rfind("HTTP/", 0) == 0) {
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        *static_cast<std::string*>(user) =
            sp2 == std::string::npos ? std::string() : net::Trim(line.substr(sp2 + 1));
    }
    return size * n;
}

// Frees the header list and the handle on every exit from Execute, including the throws inside the
// try block.
struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (h != nullptr) {
            curl_easy_cleanup(h);
        }
    }
};

} // namespace

ThreadURLVersionUpgrade::ThreadURLVersionUpgrade(std::string u, std::string key)
    : url(std::move(u)), productKey(std::move(key)) {}

std::string ThreadURLVersionUpgrade::LatestVersionFromPage(const std::string& body,
                                                           const std::string& key) {
    pugi::xml_document doc;
    const std::string text = net::Trim(body);
    const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    // An empty body, or one without a root element, also throws, so the check fails instead of
    // reporting no version.
    if (!r || !doc.document_element()) {
        throw std::runtime_error(std::string("Invalid XML document: ") + r.description());
    }
    std::string latest;
    // Only direct children of the root are scanned. When several of them match the key, the last
    // one with a <version> child wins, and no match gives "".
    for (pugi::xml_node n : doc.document_element().children()) {
        if (n.type() == pugi::node_element && key == n.name()) {
            const pugi::xml_node v = n.child("version");
            if (v) {
                latest = net::Trim(v.text().as_string());
            }
        }
    }
    return latest;
}

void ThreadURLVersionUpgrade::Execute() {
    // Taken before any setup, so response_time covers setup, transfer and parsing, and it is
    // recorded for failed checks too.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string target = "[" + url + ":" + std::to_string(port);
    net::CurlGlobalInit();
    CurlHandle c;
    std::string body;
    std::string reason;
    try {
        // curl_easy_init can return null, and then no option may be set.
        if (c.h == nullptr) {
            throw std::runtime_error("Cannot create the HTTP client.");
        }
        // Every header but these three stays empty.
        c.headers = curl_slist_append(c.headers, "Accept: text/html, */*");
        c.headers = curl_slist_append(c.headers, "Content-Type: text/html");
        // In libcurl a header with no value removes the one it would add itself, so no compressed
        // encoding is asked for.
        c.headers = curl_slist_append(c.headers, "Accept-Encoding:");
        curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
        curl_easy_setopt(c.h, CURLOPT_USERAGENT, "Mozilla/3.0");
        // The page is asked for over https only, with the publisher's certificate verified
        // against the system's roots (or the given file), and redirects may lead to https
        // addresses only.
        curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        net::TlsSettings tls;
        tls.verifyPeer = true;
        tls.rootCertFile = caFile;
        if (net::ApplyTlsToCurl(c.h, tls) != CURLE_OK) {
            throw std::runtime_error("TLS settings refused by the HTTP client.");
        }
        curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPageBytes));
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        // Stops libcurl from using signals for its timeouts, which matters because the check runs
        // on a pool thread.
        curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c.h, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(c.h, CURLOPT_HEADERFUNCTION, ReadHeader);
        curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &reason);
        const CURLcode rc = curl_easy_perform(c.h);
        // Read before rc is checked, so response_code holds whatever the transfer reached even
        // when it then fails.
        curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &response_code);
        if (rc != CURLE_OK) {
            switch (rc) {
            // A body cut off by AppendBody and a size announced above CURLOPT_MAXFILESIZE_LARGE
            // both report the same too-long reply.
            case CURLE_WRITE_ERROR:
            case CURLE_FILESIZE_EXCEEDED:
                throw std::runtime_error(net::kReplyTooLong);
            case CURLE_URL_MALFORMAT:
                throw net::NetError(net::NetErrorKind::NoHost, curl_easy_strerror(rc));
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
                throw net::NetError(net::NetErrorKind::Socket, curl_easy_strerror(rc));
            case CURLE_OPERATION_TIMEDOUT: {
                long connectCode = 0;
                curl_easy_getinfo(c.h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
                double connectTime = 0;
                curl_easy_getinfo(c.h, CURLINFO_CONNECT_TIME, &connectTime);
                // A connect time above zero means the connection was made, so the time ran out
                // while the reply was awaited.
                throw net::NetError(connectTime > 0 ? net::NetErrorKind::ReadTimeout
                                                    : net::NetErrorKind::ConnectTimeout,
                                    curl_easy_strerror(rc));
            }
            default:
                throw std::runtime_error(curl_easy_strerror(rc));
            }
        }
        // For example, a 404 with reason "Not Found" fails as "HTTP/1.1 404 Not Found".
        if (response_code >= 400) {
            throw std::runtime_error("HTTP/1.1 " + std::to_string(response_code) + " " + reason);
        }
        result_text = target + " HTTP Request Succeed:" + net::Trim(reason) + "]";
        // Parsing comes last. If it throws, the catch replaces the success text that was just set
        // and marks the check failed.
        latestVersion = LatestVersionFromPage(body, productKey);
    } catch (const net::NetError& e) {
        passed = false;
        status = "Failed";
        result_text = target + net::ConnectErrorText(" HTTP Request Error:", e);
    } catch (const std::exception& e) {
        passed = false;
        status = "Failed";
        result_text = target + " HTTP Request Error:" + net::Trim(e.what()) + "]";
    }
    response_time = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0)
                        .count();
}

std::string VersionPageUrl() {
    IniFile ini;
    std::string error;
    const std::string& path = InitSettings().SettingsPath;
    if (!path.empty() && ini.Load(path, error)) {
        // Absent: the publisher's page; present but empty: no version check.
        const char* absent = "\x01";
        const std::string v = ini.ReadString("System", "VersionPageURL", absent);
        if (v != absent) {
            return net::Trim(v);
        }
    }
    return kDefaultVersionPageUrl;
}

} // namespace velmora
