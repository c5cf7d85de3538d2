#pragma once
// A request as the HTTP server hands it over, and the answer it sends back.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct HttpRequest {
    std::string method;                       // "GET", "HEAD", ...
    std::string path;                         // decoded, without the query
    std::map<std::string, std::string> query; // decoded arguments
    std::string authorization;                // the Authorization header, "" when absent
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

} // namespace velmora
