#pragma once
// What the libcurl users read from the header lines of an HTTP response.
#include <string>
#include <string_view>

namespace velmora::net {

// curl hands the header lines one at a time, each with its line end, for every response
// it reads: interim ones (100 Continue) and, when it follows redirects itself, every
// response of the chain. Each status line starts a new response; what is kept is that of
// the last one.
struct ResponseHeaders {
    std::string statusLine;  // "HTTP/1.1 200 OK", trimmed
    std::string location;    // the Location value of the last response, trimmed ("" when none)

    // Takes one header line as curl hands it.
    void Take(std::string_view line);
};

} // namespace velmora::net
