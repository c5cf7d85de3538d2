/*
 * Runs one WMI instance query over WS-Management. QueryInstances makes an endpoint URL from the
 * computer field and a resource URI from the namespace and class, then sends an Enumerate envelope
 * through a WinRmTransport. It then sends Pull envelopes with each returned enumeration context
 * until EndOfSequence. ParseReply turns each reply into name/value properties under per-reply
 * limits, and AppendInstances merges them into one InstanceTable whose row 0 holds the column
 * names. Time, total bytes, instances and properties are bounded over the whole enumeration; any
 * failure empties the table and sets the error.
 */
#include "WmiQuery.h"

#include "WinRmAuth.h"
#include "WinRmTransport.h"
#include "net/CurlSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <unordered_map>
#include <mutex>
#include <random>

namespace velmora::wmi {

namespace {

const char* kTooManyProperties = "The class has too many properties.";
const char* kAddressingAnonymous = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

// Escapes all five XML special characters, so the text may stand in element content or in a quoted
// attribute.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Builds an ID in the textual form of a random UUID with version digit 4 and variant digit a. The
// shared generator is seeded once and used under the lock, so concurrent calls do not race on it.
std::string NewMessageId() {
    static std::mutex m;
    static std::mt19937_64 rng(std::random_device{}());
    unsigned long long a, b;
    {
        std::lock_guard<std::mutex> lock(m);
        a = rng();
        b = rng();
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "uuid:%08llx-%04llx-4%03llx-a%03llx-%012llx", a >> 32,
                  (a >> 16) & 0xFFFF, a & 0xFFF, (b >> 52) & 0xFFF, b & 0xFFFFFFFFFFFFULL);
    return buf;
}

// The endpoint and resource URI are escaped; the action and message ID are inserted as given.
// Every header element except Locale is marked mustUnderstand.
std::string Header(const std::string& endpoint, const std::string& resourceUri, const char* action,
                   const std::string& messageId) {
    return "<s:Header>"
           "<a:To>" + XmlEscape(endpoint) + "</a:To>"
           "<w:ResourceURI s:mustUnderstand=\"true\">" + XmlEscape(resourceUri) + "</w:ResourceURI>"
           "<a:ReplyTo><a:Address s:mustUnderstand=\"true\">" + kAddressingAnonymous +
           "</a:Address></a:ReplyTo>"
           "<a:Action s:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2004/09/enumeration/" +
           action + "</a:Action>"
           "<w:MaxEnvelopeSize s:mustUnderstand=\"true\">512000</w:MaxEnvelopeSize>"
           "<a:MessageID>" + messageId + "</a:MessageID>"
           "<w:Locale xml:lang=\"en-US\" s:mustUnderstand=\"false\"/>"
           "<w:OperationTimeout>PT60.000S</w:OperationTimeout>"
           "</s:Header>";
}

const char* kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:n=\"http://schemas.xmlsoap.org/ws/2004/09/enumeration\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\">";

// Matching by local name ignores whatever prefix the server chose; e.g. 's:Body' and 'env:Body'
// both give 'Body'.
std::string_view LocalName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns the first element child with that local name, or an empty node; pugixml's empty node
// lets chains like Child(Child(f, "Reason"), "Text") give empty text instead of failing.
pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
    return {};
}

// The first attribute named nil, whatever its prefix, decides: 'true' or '1' means a null value.
bool IsNil(pugi::xml_node node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (LocalName(a.name()) == "nil") {
            const std::string_view v(a.value());
            return v == "true" || v == "1";
        }
    return false;
}

// The text of one property element, by the shape WS-Management gives each CIM type.
std::string ValueText(pugi::xml_node node) {
    if (IsNil(node)) return "NULL";
    pugi::xml_node firstElement;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) {
            firstElement = c;
            break;
        }
    // Any other element child, such as an embedded instance, is shown only as '<CIM Object>'.
    if (firstElement) {
        const std::string_view n = LocalName(firstElement.name());
        // Date-times and intervals come as one wrapped value.
        if (n == "Datetime" || n == "Interval" || n == "Date" || n == "Time")
            return firstElement.text().get();
        return "<CIM Object>";
    }
    std::string text = node.text().get();
    // xsd:boolean's lexical forms; the scripting interface shows booleans capitalised.
    if (text == "true") return "True";
    if (text == "false") return "False";
    return text;
}

// The reason of a status other than 200: the status and a fault's reason when the body
// carries one.
std::string StatusError(long status, const std::string& reply) {
    std::string error = "HTTP status " + std::to_string(status);
    const Reply parsed = ParseReply(reply);
    // Only a SOAP fault's reason is added; e.g. status 500 with a fault reason 'Access denied'
    // gives 'HTTP status 500 Fault: Access denied'. Other parse errors add nothing.
    if (!parsed.error.empty() && parsed.error.rfind("Fault:", 0) == 0) error += " " + parsed.error;
    return error;
}

} // namespace

std::string EndpointUrl(std::string_view computer) {
    std::string c(computer);
    auto lower = c;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return c;
    if (!c.empty() && c.front() == '[') {
        const size_t close = c.find(']');
        if (close != std::string::npos && close + 1 < c.size() && c[close + 1] == ':')
            return "http://" + c + "/wsman";
        return "http://" + c + ":5985/wsman";
    }
    const size_t colon = c.find(':');
    // Exactly one colon means host:port; two or more can only be an unbracketed IPv6 address.
    if (colon != std::string::npos && c.find(':', colon + 1) == std::string::npos)
        return "http://" + c + "/wsman";
    if (colon != std::string::npos)  // a bare IPv6 address
        return "http://[" + c + "]:5985/wsman";
    return "http://" + c + ":5985/wsman";
}

// Example: '\ROOT\CIMV2\' with 'Win32_Service' gives '.../wmi/root/cimv2/Win32_Service'. The
// namespace is lowered and trimmed of slashes; the class name is kept as given.
std::string ResourceUri(std::string_view wmiNamespace, std::string_view className) {
    std::string ns(wmiNamespace);
    for (char& ch : ns) {
        if (ch == '\\') ch = '/';
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    while (!ns.empty() && ns.front() == '/') ns.erase(ns.begin());
    while (!ns.empty() && ns.back() == '/') ns.pop_back();
    return "http://schemas.microsoft.com/wbem/wsman/1/wmi/" + ns + "/" + std::string(className);
}

std::string BuildEnumerate(const std::string& endpoint, const std::string& resourceUri,
                           const std::string& messageId) {
    return std::string(kEnvelopeOpen) + Header(endpoint, resourceUri, "Enumerate", messageId) +
           "<s:Body><n:Enumerate/></s:Body></s:Envelope>";
}

// context is the string from the previous reply, escaped before insertion; maxElements caps the
// instances in one Pull reply.
std::string BuildPull(const std::string& endpoint, const std::string& resourceUri,
                      const std::string& context, int maxElements, const std::string& messageId) {
    return std::string(kEnvelopeOpen) + Header(endpoint, resourceUri, "Pull", messageId) +
           "<s:Body><n:Pull><n:EnumerationContext>" + XmlEscape(context) +
           "</n:EnumerationContext><n:MaxElements>" + std::to_string(maxElements) +
           "</n:MaxElements></n:Pull></s:Body></s:Envelope>";
}

Reply ParseReply(std::string_view xml, const ReplyLimits& limits) {
    Reply r;
    pugi::xml_document doc;
    // load_buffer parses exactly xml.size() bytes, so the reply need not be null-terminated.
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        r.error = std::string("The reply is not XML: ") + parsed.description();
        return r;
    }
    pugi::xml_node envelope = doc.document_element();
    if (!envelope || LocalName(envelope.name()) != "Envelope") {
        r.error = "The reply is not a SOAP envelope.";
        return r;
    }
    pugi::xml_node body = Child(envelope, "Body");
    if (!body) {
        r.error = "The reply has no SOAP body.";
        return r;
    }
    // soap is set once an envelope with a body is found, even for a fault, so callers can tell a
    // WS-Management answer from another HTTP reply.
    r.soap = true;
    if (pugi::xml_node fault = Child(body, "Fault")) {
        std::string reason = Child(Child(fault, "Reason"), "Text").text().get();
        r.error = "Fault: " + (reason.empty() ? std::string("(no reason)") : reason);
        return r;
    }
    pugi::xml_node response = Child(body, "EnumerateResponse");
    if (!response) response = Child(body, "PullResponse");
    if (!response) {
        r.error = "The reply is neither an EnumerateResponse nor a PullResponse.";
        return r;
    }
    r.context = Child(response, "EnumerationContext").text().get();
    // The presence of the element alone signals the end; its content is not read.
    r.endOfSequence = static_cast<bool>(Child(response, "EndOfSequence"));
    if (pugi::xml_node items = Child(response, "Items")) {
        // Each property is placed by a hash lookup, so a reply is parsed in time linear in its
        // size however wide its instances are.
        std::unordered_map<std::string, size_t> index;
        for (pugi::xml_node inst = items.first_child(); inst; inst = inst.next_sibling()) {
            if (inst.type() != pugi::node_element) continue;
            // maxInstances bounds one reply here; QueryInstances also bounds the total over all
            // pulls.
            if (r.items.size() >= limits.maxInstances) {
                r.error = "The reply has more than " + std::to_string(limits.maxInstances) + " instances.";
                return r;
            }
            std::vector<Property> props;
            // The name index belongs to one instance and is cleared for each.
            index.clear();
            for (pugi::xml_node p = inst.first_child(); p; p = p.next_sibling()) {
                if (p.type() != pugi::node_element) continue;
                std::string name(LocalName(p.name()));
                std::string value = ValueText(p);
                // A repeated element is an array: its elements joined by "|".
                const auto [at, isNew] = index.try_emplace(name, props.size());
                if (!isNew) {
                    Property& same = props[at->second];
                    if (same.value.size() + value.size() > limits.maxValueBytes) {
                        r.error = "A property of the reply is longer than " + std::to_string(limits.maxValueBytes) +
                                  " bytes.";
                        return r;
                    }
                    same.value += "|" + value;
                    continue;
                }
                if (props.size() >= limits.maxProperties) {
                    r.error = "An instance of the reply has more than " + std::to_string(limits.maxProperties) +
                              " properties.";
                    return r;
                }
                props.push_back({std::move(name), std::move(value)});
            }
            r.items.push_back(std::move(props));
        }
    }
    // An EnumerateResponse may come with nothing in it, but a PullResponse with no items, context
    // or end of sequence is refused.
    if (r.context.empty() && !r.endOfSequence && r.items.empty() && LocalName(response.name()) == "PullResponse") {
        r.error = "The PullResponse has neither items, a context nor an end of sequence.";
        return r;
    }
    r.ok = true;
    return r;
}

// Returns false as soon as an instance would add a column beyond maxProperties; earlier instances
// stay in the table and the refused one is not added.
bool AppendInstances(InstanceTable& table, const std::vector<std::vector<Property>>& items, size_t maxProperties) {
    if (table.rows.empty()) table.rows.push_back({"Instance"});
    // Columns by name, built once per call; rows are only as long as their last property, so
    // one wide instance costs nothing in the others (Cell reads a missing cell as "").
    // The header is kept apart while rows are added (adding rows may move row 0).
    std::vector<std::string> head = std::move(table.rows[0]);
    std::unordered_map<std::string, size_t> columns;
    // Column 0 is 'Instance', so names are indexed from 1.
    for (size_t i = 1; i < head.size(); ++i) columns.emplace(head[i], i);
    bool ok = true;
    for (const auto& props : items) {
        std::vector<std::string> row(1);
        for (const auto& p : props) {
            auto it = columns.find(p.name);
            size_t col;
            if (it == columns.end()) {
                // head includes the Instance column. With maxProperties 2 and head {Instance, A,
                // B}, a new name C is refused because 3 > 2.
                if (head.size() > maxProperties) {
                    ok = false;
                    break;
                }
                head.push_back(p.name);
                col = head.size() - 1;
                columns.emplace(p.name, col);
            } else {
                col = it->second;
            }
            // A row grows only to the column it writes; a row holding only column 4 has length 5,
            // with cells 1 to 3 empty.
            if (row.size() <= col) row.resize(col + 1);
            row[col] = p.value;
        }
        if (!ok) break;
        ++table.instanceCount;
        // instanceCount lives in the table, so numbering from 1 continues across all Pull replies.
        row[0] = std::to_string(table.instanceCount);
        table.rows.push_back(std::move(row));
    }
    table.rows[0] = std::move(head);
    // The Instance column is not counted as a property.
    table.propertyCount = static_cast<long long>(table.rows[0].size()) - 1;
    return ok;
}

QueryResult QueryInstances(const QueryTarget& target, std::string_view className,
                           const QueryLimits& limits) {
    QueryResult result;
    std::string transport_error;
    // fail drops any partial table and returns the result with the error. connectionError is set
    // separately, and only before the computer has answered as WS-Management.
    auto fail = [&](std::string why) {
        result.table = InstanceTable{};
        result.error = std::move(why);
        return result;
    };
    try {
        net::CurlGlobalInit();
        if (TrimBlanks(target.computer).empty()) {
            result.connectionError = "no computer given";
            return fail("No computer given.");
        }
        // A "#..." at the end of the computer field is the transport's (e.g. "#basic"), not
        // part of the address.
        const std::string computer = TrimBlanks(target.computer);
        const size_t hash = computer.find('#');
        const std::string address = EndpointUrl(computer.substr(0, hash)) +
                                    (hash == std::string::npos ? "" : computer.substr(hash));
        const std::string url = ParseEndpoint(address).url;
        const std::string uri = ResourceUri(target.wmiNamespace, className);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.totalTimeoutMs);
        // Each request gets the smaller of what is left of totalTimeoutMs and requestTimeoutMs.
        // The value can reach zero or below, which the loop checks before each Pull.
        auto remaining = [&] {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            return std::min<long long>(left, limits.requestTimeoutMs);
        };
        size_t totalBytes = 0;
        WinRmTransport transport(target, address, limits);
        bool answered = false;  // a WS-Management reply (even a fault) has come
        // Returns false on a transport failure or any status other than 200, leaving the reason in
        // transport.Error() or transport_error. connectionError is set only while no SOAP reply
        // has come, so later failures are not reported as connection problems.
        auto post = [&](const std::string& envelope, std::string& reply) {
            long status = 0;
            if (!transport.Exchange(envelope, remaining(), reply, status)) {
                if (!answered) result.connectionError = transport.Error();
                return false;
            }
            // A non-200 reply that is still a SOAP fault counts as an answer.
            const Reply parsed = ParseReply(reply, limits);
            if (parsed.soap) answered = true;
            if (status != 200) {
                transport_error = StatusError(status, reply);
                if (!answered) result.connectionError = "no WinRM listener at " + url + " (" + transport_error + ")";
                return false;
            }
            return true;
        };
        std::string reply;
        if (!post(BuildEnumerate(url, uri, NewMessageId()), reply))
            return fail(transport.Error().empty() ? transport_error : transport.Error());
        totalBytes += reply.size();
        Reply r = ParseReply(reply, limits);
        if (!r.ok) {
            if (!answered) result.connectionError = "no WS-Management answer from " + url + " (" + r.error + ")";
            return fail(r.error);
        }
        InstanceTable table;
        table.rows.push_back({"Instance"});
        table.propertyCount = 0;
        // The first reply is counted in totalBytes, but the byte cap is checked only after each
        // Pull.
        if (!AppendInstances(table, r.items, limits.maxProperties)) return fail(kTooManyProperties);
        while (!r.endOfSequence) {
            if (r.context.empty()) return fail("The reply carries no enumeration context.");
            if (remaining() <= 0) return fail("The enumeration took too long.");
            if (!post(BuildPull(url, uri, r.context, limits.maxElementsPerPull, NewMessageId()), reply))
                return fail(transport.Error().empty() ? transport_error : transport.Error());
            totalBytes += reply.size();
            if (totalBytes > limits.maxTotalBytes) return fail("The enumeration is larger than allowed.");
            r = ParseReply(reply, limits);
            if (!r.ok) return fail(r.error);
            if (!AppendInstances(table, r.items, limits.maxProperties)) return fail(kTooManyProperties);
            // Counts instances across all replies; ParseReply already bounds each single reply.
            if (static_cast<size_t>(table.instanceCount) > limits.maxInstances) return fail("The class has too many instances.");
        }
        result.table = std::move(table);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return result;
}

} // namespace velmora::wmi
