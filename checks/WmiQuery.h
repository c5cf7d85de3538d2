#pragma once
// The WMI instance query of the WMI checks, over WS-Management (WinRM): an Enumerate of the
// class's resource URI, then Pull requests until the end of the sequence, each reply parsed
// into the instance table (WmiRules.h). The HTTP side (authentication, message encryption,
// TLS) is the transport's (WinRmTransport.h).
//
// Failures never escape: the table then has instance count 0 and property count -1, and
// `error` says what went wrong (for diagnostics; the checks' texts do not show it).
#include "WmiRules.h"
#include "net/TlsLayer.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::wmi {

// Bounds of the parsing of one reply.
struct ReplyLimits {
    size_t maxInstances = 100000;        // instances in one reply
    size_t maxProperties = 4096;         // distinct properties of one instance / of the table
    size_t maxValueBytes = 64u << 10;    // one property's text, array elements joined
};

// Bounds of one query. The defaults are the product's; tests shorten the times.
struct QueryLimits : ReplyLimits {
    long long connectTimeoutMs = 10000;   // per HTTP request
    long long requestTimeoutMs = 60000;   // per HTTP request, whole exchange
    long long totalTimeoutMs = 120000;    // the whole enumeration
    size_t maxReplyBytes = 1u << 20;      // one reply (a host sends at most MaxEnvelopeSize)
    size_t maxTotalBytes = 16u << 20;     // all replies of one enumeration
    int maxElementsPerPull = 32;
};

// "host" -> http://host:5985/wsman, "host:port" -> http://host:port/wsman, a full
// http(s):// URL as it is. "[v6]" and "[v6]:port" are taken as IPv6 literals.
std::string EndpointUrl(std::string_view computer);
// http://schemas.microsoft.com/wbem/wsman/1/wmi/<namespace>/<class>, the namespace with "\"
// turned into "/" and in lower case ("root\CIMV2" -> "root/cimv2").
std::string ResourceUri(std::string_view wmiNamespace, std::string_view className);

std::string BuildEnumerate(const std::string& endpoint, const std::string& resourceUri,
                           const std::string& messageId);
std::string BuildPull(const std::string& endpoint, const std::string& resourceUri,
                      const std::string& context, int maxElements, const std::string& messageId);

// One parsed Enumerate / Pull reply.
struct Property {
    std::string name;
    std::string value;
};
struct Reply {
    bool ok = false;                 // a well-formed response (not a fault, not garbage)
    bool soap = false;               // a SOAP envelope with a body: WS-Management answered,
                                     // even when the reply is a fault or beyond the limits
    std::string error;               // why not ok
    std::string context;             // EnumerationContext for the next Pull ("" when none)
    bool endOfSequence = false;
    std::vector<std::vector<Property>> items;  // instances, properties in document order
};
// Linear in the size of the reply; an instance or a reply beyond `limits` is refused.
Reply ParseReply(std::string_view xml, const ReplyLimits& limits = {});

// Adds the instances to the table (header from the first instance, new names appended). A
// row is as long as its last property (InstanceTable::Cell reads missing cells as "").
// Returns false, with the table partly filled, when the table would get more than
// `maxProperties` property names.
bool AppendInstances(InstanceTable& table, const std::vector<std::vector<Property>>& items,
                     size_t maxProperties = ReplyLimits{}.maxProperties);

struct QueryTarget {
    std::string computer;
    std::string wmiNamespace;
    std::string user;
    std::string password;
    net::TlsSettings tls{};  // for https:// addresses
};

struct QueryResult {
    InstanceTable table;
    std::string error;
    // Set when the query failed before any WS-Management answer (no listener, TLS,
    // authentication, encryption, no answer in time): what the checks show instead of an
    // empty table. Empty once the computer has answered, even with a fault.
    std::string connectionError;
};

QueryResult QueryInstances(const QueryTarget& target, std::string_view className,
                           const QueryLimits& limits = {});

} // namespace velmora::wmi
