/*
 * Builds the table of timing cases for the checks and alarm senders and runs it in parallel. Cases
 * returns one Case per pairing of a client with a hostile peer. Each case holds a name, a limit, a
 * least duration, the expected text (whole or as a prefix), whether the run should pass, and a
 * closure. The closure starts a fixture peer, builds a check from a service row or an alarm sender
 * from its settings, and executes it once. It returns the elapsed milliseconds, the result text
 * with the peer's port written as {P}, and the passed or sent flag. Every closure captures by
 * value what it needs, so cases can run after Cases returns and on any thread; RunAll hands them
 * to a pool of threads and returns the outcomes in case order.
 */
#include "TimingCases.h"

#include "HostilePeers.h"
#include "alarms/ThreadSMS.h"
#include "alarms/ThreadSMTP.h"
#include "alarms/ThreadSNPP.h"
#include "alarms/ThreadURL.h"
#include "checks/CheckBuilders.h"
#include "checks/ThreadDBMySQLCheck.h"
#include "checks/ThreadWMIHDSpaceCheck.h"
#include "checks/ThreadWMIProcessCheck.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velmora::test::timing {

namespace {

using hostile::Handler;
using Columns = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// A delay no case waits for: the answer never comes while the client waits.
constexpr int kNever = 600000;

long long Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The text with every appearance of the peer's port written as "{P}".
std::string WithPort(std::string text, int port) {
    const std::string p = std::to_string(port);
    for (size_t at = 0; (at = text.find(p, at)) != std::string::npos;) {
        text.replace(at, p.size(), "{P}");
        at += 3;
    }
    return text;
}

// Fills the columns every case uses, with timeout taking the connect limit and read_timeout the
// read limit. The case's own columns are set last, so they win over a base column of the same
// name.
ServiceRow Row(const std::string& type, const std::string& ip, int port, long long connectMs, long long readMs,
               const Columns& columns) {
    ServiceRow row;
    row.Set("service", type);
    row.Set("ip", ip);
    row.Set("port", std::to_string(port));
    row.Set("timeout", std::to_string(connectMs));
    row.Set("read_timeout", std::to_string(readMs));
    for (const auto& [k, v] : columns) row.Set(k, v);
    return row;
}

// Builds the check from the row (ip "{P}" stands for the peer's port), lets `adjust` shorten
// limits the row does not carry, runs it once.
Outcome RunCheck(int port, ServiceRow row, const std::function<void(CheckItem&)>& adjust = {}) {
    // Rows whose host embeds the port, the URL and WMI rows, carry {P} in ip; it becomes the real
    // port before the check is built.
    std::string ip = row.Get("ip");
    for (size_t at; (at = ip.find("{P}")) != std::string::npos;) ip.replace(at, 3, std::to_string(port));
    row.Set("ip", ip);
    std::unique_ptr<CheckItem> check = BuildCheck(row);
    // adjust runs on the built check before Execute, the only way to shorten limits the row cannot
    // express.
    if (adjust) adjust(*check);
    // Only Execute is timed; building the check is left out of the elapsed time.
    const auto start = Clock::now();
    check->Execute();
    return {Since(start), WithPort(check->result_text, port), check->passed};
}

// The alarm-sender counterpart of RunCheck: the sender is already built with the port, and its
// sent flag takes the place of passed.
template <class Sender> Outcome RunSender(int port, Sender& sender) {
    const auto start = Clock::now();
    sender.Execute();
    return {Since(start), WithPort(sender.result_text, port), sender.sent};
}

// A reply line that arrives a byte every 20 ms and so takes longer than `longerThanMs`.
std::string SlowLine(const std::string& start, long long longerThanMs) {
    // Enough bytes to outlast the wait at 20 ms each. For 3000 ms that is 3000/20 + 20 = 170, so a
    // start of "220 " gets 166 x's, and the 172 bytes with CRLF take about 3.4 s. A start longer
    // than the count gets no padding.
    const size_t bytes = static_cast<size_t>(longerThanMs / 20) + 20;
    return start + std::string(bytes > start.size() ? bytes - start.size() : 0, 'x') + "\r\n";
}

// An HTTP answer whose head and body come a byte every 20 ms for longer than `longerThanMs`.
std::string SlowHttpAnswer(long long longerThanMs) {
    // Content-Length matches the body exactly, so only the pace keeps the client waiting, not a
    // short body. For 3000 ms the body alone is 170 bytes, about 3.4 s, and the head adds more.
    const size_t body = static_cast<size_t>(longerThanMs / 20) + 20;
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'x');
}

// A 48-byte SNTP answer (server mode, stratum 2, a transmit time).
std::string SntpAnswer(const std::string&) {
    // The query is ignored; apart from the three bytes set, all 48 are zero.
    std::string a(48, '\0');
    a[0] = 0x24;
    a[1] = 2;
    a[40] = static_cast<char>(0xE9);
    return a;
}

// The query echoed as an answer without records (QR and RA set).
std::string DnsAnswer(const std::string& query) {
    std::string a = query;
    // Queries shorter than four bytes come back unchanged. Otherwise byte 3 becomes 0x80, and byte
    // 2 keeps only its lowest bit under the set high bit; the record counts stay as the query had
    // them.
    if (a.size() >= 4) {
        a[2] = static_cast<char>(0x80 | (a[2] & 0x01));
        a[3] = static_cast<char>(0x80);
    }
    return a;
}

// The SMS-by-HTTP sender names its limits as the alarm method's.
std::string SenderEnding(std::string ending) {
    // Only the first appearance is replaced; endings without the phrase, such as Read timed out.,
    // pass through unchanged.
    const std::string check = "the check's timeouts";
    const size_t at = ending.find(check);
    if (at != std::string::npos) ending.replace(at, check.size(), "the alarm method's timeouts");
    return ending;
}

} // namespace

std::vector<Case> Cases(long long connectMs, long long readMs) {
    const long long c = connectMs, r = readMs;
    // With a 1000 ms read timeout, the late peers answer at 1150 ms, after the client should have
    // given up.
    const int late = static_cast<int>(r + 150);  // just after the read timeout
    std::vector<Case> cases;

    // The line protocols: the greeting (or the answer to the command) late, silence, a
    // trickled greeting, and the answer to the first command late. Each ends at the first
    // read that times out: one read timeout.
    struct LineProtocol {
        std::string name;
        std::string type;
        std::string greeting;  // empty: the client speaks first
        std::string reply;     // the answer to the first command
        Columns columns;
        std::string text;      // every hostile peer ends in this text
        // A command after the login left unanswered: the columns that ask for it, the prompt
        // answers before it, the text.
        Columns laterColumns;
        std::vector<std::string> prompt;
        std::string laterText;
    };
    // Every expected text here starts with the peer's address in the masked form that WithPort
    // produces.
    const std::string t = "[127.0.0.1:{P}";
    const std::vector<LineProtocol> lineProtocols = {
        {"TCP check", "TCP", "", "220 ok\r\n", {{"command", "HELO me"}},
         t + " TCP Connection Succeed] " + t + " Send Command Error:Read timed out.]", {}, {}, ""},
        {"SMTP check", "SMTP", "220 hi\r\n", "250 ok\r\n", {}, t + " SMTP Connection Error:Read timed out.]",
         {{"auth_type", "1"}, {"username", "u"}, {"password", "p"}}, {"250 ok\r\n"},
         t + " SMTP Connection Succeed] [SMTP Authentication Error:Read timed out.]"},
        {"POP3 check", "POP3", "+OK hi\r\n", "+OK\r\n", {{"username", "u"}, {"password", "p"}},
         t + " POP3 Connection Error:Read timed out.]", {{"pop3_check_total_msg", "1"}}, {"+OK\r\n", "+OK\r\n"},
         t + " POP3 Connection Succeed] [POP3 Check Message Error:Read timed out.]"},
        {"IMAP check", "IMAP", "* OK hi\r\n", "C1 OK\r\n", {{"username", "u"}, {"password", "p"}},
         t + " IMAP4 Connection Error:Read timed out.]", {{"imap_mailbox", "INBOX"}}, {"C1 OK done\r\n"},
         t + " IMAP4 Connection Succeed] [IMAP4 Select MailBox Error:Read timed out.]"},
        {"FTP check", "FTP", "220 hi\r\n", "331 pass\r\n", {{"username", "u"}, {"password", "p"}},
         t + " FTP Connection Error:Read timed out.]", {},
         {"331 pass\r\n", "230 in\r\n", "200 binary\r\n", "215 UNIX\r\n"},
         t + " FTP Connection Succeed] [FTP Change Dir Error:Read timed out.]"},
        {"NNTP check", "NNTP", "200 hi\r\n", "200 ok\r\n", {}, t + " NNTP Connection Error:Read timed out.]",
         {{"nntp_group", "misc.test"}}, {"200 ok\r\n"},
         t + " NNTP Connection Succeed] " + t + " Get Number of Messages Error:Read timed out.]"},
    };
    for (const LineProtocol& p : lineProtocols) {
        // The row is built with port 0; each run copies it and sets the port of the fixture it
        // started.
        const ServiceRow row = Row(p.type, "127.0.0.1", 0, c, r, p.columns);
        // This is the first thing the client reads: the greeting, or for TCP, which sends its
        // command first, the reply.
        const std::string first = p.greeting.empty() ? p.reply : p.greeting;
        // Captures the row and the peer by value, so the closure stays valid after the loop. Each
        // of these cases has the read timeout as its limit and must take at least 95 % of it, 950
        // ms for a 1000 ms timeout, so an early error cannot pass.
        const auto add = [&](const std::string& what, Handler peer, long long atLeast) {
            cases.push_back({p.name + ": " + what, r, atLeast, p.text, false, false, false, [row, peer] {
                                 FixtureTcpServer server(peer);
                                 ServiceRow withPort = row;
                                 withPort.Set("port", std::to_string(server.Port()));
                                 return RunCheck(server.Port(), withPort);
                             }});
        };
        add("answer just after the read timeout", hostile::Late(first, late), r * 95 / 100);
        add("silent after accept", FixtureTcpServer::Silent(), r * 95 / 100);
        // The trickled line starts with the first four characters of the first answer and keeps
        // coming for over three read timeouts. The limit stays one read timeout, so the client
        // must bound the whole line, not each byte.
        add("answer trickling a byte every 20 ms", hostile::Trickle("", SlowLine(first.substr(0, 4), 3 * r), 20),
            r * 95 / 100);
        // A protocol without a greeting has no separate first command to delay; its reply is
        // already the late first answer above.
        if (!p.greeting.empty()) {
            add("first command answered just after the read timeout", hostile::LateReply(p.greeting, p.reply, late),
                r * 95 / 100);
        }
        if (!p.laterText.empty()) {
            // The farewell after it must not wait for an answer from a server that has
            // already let a read time out.
            Columns columns = p.columns;
            // The later columns are added to the login columns, so the check goes on past the
            // login to the command that gets no answer.
            columns.insert(columns.end(), p.laterColumns.begin(), p.laterColumns.end());
            const ServiceRow later = Row(p.type, "127.0.0.1", 0, c, r, columns);
            cases.push_back({p.name + ": a command after the login left unanswered", r, r * 95 / 100, p.laterText,
                             false, false, false,
                             [later, peer = hostile::LateReply(p.greeting, p.reply, kNever, p.prompt)] {
                                 FixtureTcpServer server(peer);
                                 ServiceRow withPort = later;
                                 withPort.Set("port", std::to_string(server.Port()));
                                 return RunCheck(server.Port(), withPort);
                             }});
        }
    }

    // TLS right after the connect: the handshake is bounded by the connection timeout.
    cases.push_back({"TCP check over TLS: silent during the handshake", c, c * 95 / 100,
                     t + " TCP Connection Error:TLS handshake timed out.]", false, false, false, [c, r] {
                         // Only this row sets ssl_enable, and the peer never answers the
                         // handshake; the case's limit is the connect timeout, not the read
                         // timeout.
                         FixtureTcpServer server(FixtureTcpServer::Silent());
                         return RunCheck(server.Port(), Row("TCP", "127.0.0.1", server.Port(), c, r,
                                                            {{"command", "HELO me"}, {"ssl_enable", "y"}}));
                     }});

    // Telnet types its login into pauses of one read timeout each, whatever the peer does.
    {
        const Columns login = {{"username", "u"}, {"password", "p"}};
        const struct {
            std::string what;
            Handler peer;
        } telnet[] = {
            {"prompt just after the read timeout", hostile::Late("login: ", late)},
            {"silent after accept", FixtureTcpServer::Silent()},
            {"prompt trickling a byte every 20 ms", hostile::Trickle("", SlowLine("login:", 3 * r), 20)},
        };
        for (const auto& k : telnet) {
            // The limit is three read timeouts, and the run must pass, with the login reported as
            // succeeded, whatever the peer sends.
            cases.push_back({"Telnet check: " + k.what, 3 * r, 3 * r * 95 / 100, "[Telnet Login Succeed]", false, true,
                             false, [c, r, login, peer = k.peer] {
                                 FixtureTcpServer server(peer);
                                 return RunCheck(server.Port(), Row("Telnet", "127.0.0.1", server.Port(), c, r, login));
                             }});
        }
    }

    // Rsh: the output of the command within one read timeout (it binds reserved ports).
    {
        // The output begins with a NUL byte. The explicit length 10 keeps it, since a string built
        // from the literal alone would stop at that byte.
        const struct {
            std::string what;
            Handler peer;
        } rsh[] = {
            {"output just after the read timeout", hostile::LateReply("", std::string("\0up 1 day\n", 10), late)},
            {"silent after accept", FixtureTcpServer::Silent()},
            {"output trickling a byte every 20 ms", hostile::Trickle("", std::string(1, '\0') + SlowLine("up", 3 * r), 20)},
        };
        // The expected text is the same for all three peers; these are the only cases with the
        // last flag set.
        for (const auto& k : rsh) {
            cases.push_back({"Rsh check: " + k.what, r, r * 95 / 100,
                             t + " RSH Connection Succeed] [RSH Command Error:Read timed out.]", false, false, true,
                             [c, r, peer = k.peer] {
                                 FixtureTcpServer server(peer);
                                 return RunCheck(server.Port(),
                                                 Row("Rsh", "127.0.0.1", server.Port(), c, r,
                                                     {{"command", "uptime"}, {"rsh_host_username", "root"},
                                                      {"rsh_client_username", "root"}}));
                             }});
        }
    }

    // The datagram checks wait one timeout (the read timeout here) for their answer.
    {
        // prefix marks a text that is only the start of the result, and passes says whether the
        // run should succeed.
        struct Datagram {
            std::string name;
            std::string type;
            Columns columns;
            hostile::UdpPeer::Answer answer;
            std::string text;
            bool prefix;
            bool passes;
        };
        const std::vector<Datagram> datagrams = {
            {"UDP check", "UDP", {{"command", "ping"}}, [](const std::string& q) { return "pong " + q; },
             t + " UDP Send Data succeed: Response =]", false, true},
            {"SNTP check", "SNTP", {{"sntp_compare_time", "1"}, {"sntp_time_different", "1000"}}, SntpAnswer,
             t + " SNTP Connection Succeed] [SNTP Server Time = ", true, false},
            {"DNS check", "DNS", {{"dns_request_ip_domain", "www.example.test"}}, DnsAnswer,
             t + " DNS Connection Error:TimedOut]", false, false},
            // Junk is dropped and counted (the count follows the timeout in the text).
            {"SNMP check", "SNMP",
             {{"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"snmp_version", "2c"}, {"snmp_community", "public"}},
             [](const std::string&) { return std::string("late"); },
             t + " SNMP Get Error:Timeout (no answer within " + std::to_string(r) + " ms", true, false},
        };
        for (const Datagram& d : datagrams) {
            // The datagram checks' one timeout is the timeout column.
            const ServiceRow row = Row(d.type, "127.0.0.1", 0, r, r, d.columns);
            // Takes the row by value and writes the port of the peer just started into the copy.
            const auto on = [](ServiceRow withPort, int port) {
                withPort.Set("port", std::to_string(port));
                return RunCheck(port, withPort);
            };
            cases.push_back({d.name + ": answer just after the timeout", r, r * 95 / 100, d.text, d.prefix, d.passes,
                             false, [row, on, answer = d.answer, late] {
                                 // The peer lives until the closure returns, which is after the
                                 // check has run.
                                 auto peer = hostile::UdpPeer::Late(answer, late);
                                 return on(row, peer.Port());
                             }});
            cases.push_back({d.name + ": silent", r, r * 95 / 100, d.text, d.prefix, d.passes, false, [row, on] {
                                 auto peer = hostile::UdpPeer::Silent();
                                 return on(row, peer.Port());
                             }});
            // Short datagrams that are no answer, every 20 ms: the UDP check takes the first one.
            const bool takesAny = d.type == "UDP";
            cases.push_back({d.name + ": junk datagrams every 20 ms", r, takesAny ? 0 : r * 95 / 100,
                             takesAny ? t + " UDP Send Data succeed: Response =JUNK]" : d.text, d.prefix,
                             takesAny || d.passes, false, [row, on] {
                                 auto peer = hostile::UdpPeer::Trickle("junk", 20);
                                 return on(row, peer.Port());
                             }});
        }
    }

    // MySQL: fixed limits in whole seconds, shortened to 1 s + 1 s; one deadline for the login.
    {
        // The first peer sends these five bytes followed by the rest of the greeting at 2150 ms,
        // just after the two 1 s limits together.
        const std::string handshake("\x30\x00\x00\x00\x0a", 5);
        const struct {
            std::string what;
            Handler peer;
        } mysql[] = {
            {"greeting just after the limits", hostile::Late(handshake + "5.5.5-x", 2150)},
            {"silent after accept", FixtureTcpServer::Silent()},
            {"greeting trickling a byte every 20 ms", hostile::Trickle(std::string("\xff\xff\x00\x00\x0a", 5), "5", 20)},
        };
        for (const auto& k : mysql) {
            // The limit is 2000 ms, the two shortened limits added, while the least duration is
            // 950 ms; the text is checked as a prefix only.
            cases.push_back({"MySQL check: " + k.what, 2000, 950, "[127.0.0.1:{P}@db MySQL Connection Error:", true,
                             false, false, [peer = k.peer] {
                                 FixtureTcpServer server(peer);
                                 return RunCheck(server.Port(),
                                                 Row("MySQL", "127.0.0.1", server.Port(), 1000, 1000,
                                                     {{"database_name", "db"}, {"username", "u"}, {"password", "p"}}),
                                                 [](CheckItem& check) {
                                                     // dynamic_cast to a reference throws std::bad_cast
                                                     // if BuildCheck gave a check of another type; the
                                                     // limits here are in whole seconds.
                                                     dynamic_cast<ThreadDBMySQLCheck&>(check).SetTimeLimits(1, 1);
                                                 });
                             }});
        }
    }

    // The WMI checks: each HTTP request within its request limit (connect included).
    {
        const struct {
            std::string type;
            Columns columns;
            std::string names;  // what the text names before "WMI Connection Error"
        } wmi[] = {
            {"WMI Process", {{"wmi_process_name", "notepad.exe"}}, "notepad.exe "},
            {"WMI HD Freespace", {{"wmi_freespace", "1"}, {"wmi_specified_drive", "0"}}, ""},
            {"WMI Share Folder", {{"wmi_process_name", "share"}}, "share "},
        };
        const struct {
            std::string what;
            Handler peer;
        } peers[] = {
            {"answer just after the request limit", hostile::HttpSlowAnswer(late)},
            {"silent after accept", FixtureTcpServer::Silent()},
            {"answer trickling a byte every 20 ms", hostile::Trickle("", SlowHttpAnswer(3 * r), 20)},
        };
        // Three WMI types times three peers make nine cases, each limited to one request limit.
        for (const auto& w : wmi) {
            for (const auto& k : peers) {
                cases.push_back({w.type + " check: " + k.what, r, r * 95 / 100,
                                 "[127.0.0.1:{P} : " + w.names +
                                     "WMI Connection Error:no answer from http://127.0.0.1:{P}/wsman in time]",
                                 false, false, false,
                                 [c, r, w, peer = k.peer] {
                                     FixtureTcpServer server(peer);
                                     return RunCheck(server.Port(), Row(w.type, "127.0.0.1:{P}", server.Port(), c, r, w.columns),
                                                     [c, r](CheckItem& check) {
                                                         // The limits live on the check object, so the
                                                         // adjustment finds them by the check's type. It sets
                                                         // the connect limit to c, each request to r, and the
                                                         // whole query to 2r.
                                                         wmi::QueryLimits* limits = nullptr;
                                                         if (auto* p = dynamic_cast<ThreadWMIProcessCheck*>(&check))
                                                             limits = &p->limits;
                                                         if (auto* h = dynamic_cast<ThreadWMIHDSpaceCheck*>(&check))
                                                             limits = &h->limits;
                                                         limits->connectTimeoutMs = c;
                                                         limits->requestTimeoutMs = r;
                                                         limits->totalTimeoutMs = 2 * r;
                                                     });
                                 }});
            }
        }
    }

    // The HTTP clients: every wait within the read timeout, the whole exchange, redirects
    // included, within connection timeout + read timeout.
    {
        const std::string redirects = "redirects took longer than the check's timeouts]";
        // A late or silent answer must end at one read timeout, while a trickle or a chain of
        // redirects is held to the whole exchange, c + r. maxRedirect 99 keeps the redirect count
        // from ending the endless chain before the time limit does. At 90 % of r each redirect
        // wait stays under the read timeout, so only the total limit can end that chain.
        const struct {
            std::string what;
            Handler peer;
            long long atLeast;
            std::string ending;  // after "HTTP Request Error:" / the sender's prefix
            long long maxRedirect;
        } http[] = {
            {"answer just after the read timeout", hostile::HttpSlowAnswer(late), r * 95 / 100, "Read timed out.]", 10},
            {"silent after accept", FixtureTcpServer::Silent(), r * 95 / 100, "Read timed out.]", 10},
            {"answer trickling a byte every 20 ms", hostile::Trickle("", SlowHttpAnswer(3 * r), 20),
             (c + r) * 95 / 100, "Read timed out.]", 10},
            {"endless redirects, 300 ms each", hostile::HttpSlowAnswer(300, "/next"), (c + r) * 95 / 100, redirects, 99},
            {"redirects at 90 % of the read timeout", hostile::HttpSlowAnswer(static_cast<int>(r * 9 / 10), "/next"),
             (c + r) * 95 / 100, redirects, 10},
        };
        for (const auto& k : http) {
            // The URL check and the SMS-by-HTTP sender meet the same peer and the same ending,
            // except for the sender's wording from SenderEnding.
            cases.push_back({"URL check: " + k.what, c + r, k.atLeast,
                             "[http://127.0.0.1:{P}/:{P} HTTP Request Error:" + k.ending, false, false, false,
                             [c, r, k] {
                                 FixtureTcpServer server(k.peer);
                                 return RunCheck(server.Port(),
                                                 Row("URL", "http://127.0.0.1:{P}/", server.Port(), c, r,
                                                     {{"url_method", "Get"},
                                                      {"url_max_redirect", std::to_string(k.maxRedirect)}}));
                             }});
            cases.push_back({"SMS by HTTP: " + k.what, c + r, k.atLeast,
                             "[http://127.0.0.1:{P}/send:{P} HTTP Alarm Connection Error:" + SenderEnding(k.ending), false,
                             false, false, [c, r, k] {
                                 FixtureTcpServer server(k.peer);
                                 // The sender is built from alarm settings rather than a row; the
                                 // URL already holds the fixture's port, and timeout and
                                 // read_timeout play the parts of the row's two columns.
                                 AlarmMethodSettings::SmsHttp s;
                                 s.enabled = true;
                                 s.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/send";
                                 s.port = server.Port();
                                 s.method_word = "Post";
                                 s.field_msisdn = "to";
                                 s.field_message = "text";
                                 s.timeout = static_cast<int>(c);
                                 s.read_timeout = static_cast<int>(r);
                                 ThreadURL sender(s, "1", "alarm");
                                 return RunSender(server.Port(), sender);
                             }});
        }
    }

    // HTTPS: a peer silent during the TLS handshake is a connect that does not complete.
    cases.push_back({"URL check over HTTPS: silent during the handshake", c, c * 95 / 100,
                     "[https://127.0.0.1:{P}/:{P} HTTP Request Error:ERR10004 Invalid Port]", false, false, false,
                     [c, r] {
                         // Both HTTPS cases expect the handshake that never completes to end
                         // within the connect timeout, with the connect error text shown.
                         FixtureTcpServer server(FixtureTcpServer::Silent());
                         return RunCheck(server.Port(), Row("URL", "https://127.0.0.1:{P}/", server.Port(), c, r,
                                                            {{"url_method", "Get"}, {"ssl_enable", "y"}}));
                     }});
    cases.push_back({"SMS by HTTPS: silent during the handshake", c, c * 95 / 100,
                     "[https://127.0.0.1:{P}/send:{P} HTTP Alarm Connection Error:ERR10004 Invalid Port]", false, false,
                     false, [c, r] {
                         FixtureTcpServer server(FixtureTcpServer::Silent());
                         AlarmMethodSettings::SmsHttp s;
                         s.enabled = true;
                         s.url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/send";
                         s.port = server.Port();
                         s.method_word = "Get";
                         s.timeout = static_cast<int>(c);
                         s.read_timeout = static_cast<int>(r);
                         ThreadURL sender(s, "1", "alarm");
                         return RunSender(server.Port(), sender);
                     }});

    // The e-mail and pager senders: line protocols like the checks; the farewell after a
    // failed exchange never waits for its answer.
    {
        // Each entry makes its peer from the greeting, the reply to the first command and the
        // prompt answers, so the e-mail and pager senders can share it, each with its own lines.
        // afterGreeting marks the entries whose greeting is answered on time.
        const struct {
            std::string what;
            std::function<Handler(const std::string& greeting, const std::string& reply,
                                  const std::vector<std::string>& prompt)>
                peer;
            bool afterGreeting;
        } peers[] = {
            {"greeting just after the read timeout",
             [late](const std::string& g, const std::string&, const std::vector<std::string>&) {
                 return hostile::Late(g, late);
             },
             false},
            {"silent after accept",
             [](const std::string&, const std::string&, const std::vector<std::string>&) {
                 return FixtureTcpServer::Silent();
             },
             false},
            {"greeting trickling a byte every 20 ms",
             [r](const std::string& g, const std::string&, const std::vector<std::string>&) {
                 return hostile::Trickle("", SlowLine(g.substr(0, 4), 3 * r), 20);
             },
             false},
            {"first command answered just after the read timeout",
             [late](const std::string& g, const std::string& reply, const std::vector<std::string>&) {
                 return hostile::LateReply(g, reply, late);
             },
             true},
            {"a command of the message left unanswered",
             [](const std::string& g, const std::string& reply, const std::vector<std::string>& prompt) {
                 return hostile::LateReply(g, reply, kNever, prompt);
             },
             true},
        };
        for (const auto& k : peers) {
            // Only the last entry's name holds the word message. The e-mail alarm reports a Sent
            // error just for that entry, while the pager reports its Sent error for both entries
            // with afterGreeting.
            const bool message = k.what.find("message") != std::string::npos;
            cases.push_back({"E-mail alarm: " + k.what, r, r * 95 / 100,
                             message ? "[SMTP Alarm Sent Error:Read timed out.]"
                                     : t + " SMTP Alarm Connection Error:Read timed out.]",
                             false, false, false, [c, r, peer = k.peer("220 hi\r\n", "250 ok\r\n", {"250 ok\r\n"})] {
                                 FixtureTcpServer server(peer);
                                 AlarmMethodSettings::Email s;
                                 s.enabled = true;
                                 s.host = "127.0.0.1";
                                 s.port = server.Port();
                                 s.from_address = "monitor@example.test";
                                 // STARTTLS is turned off, so the whole exchange with the fixture
                                 // stays in plain text.
                                 s.starttls = kStartTlsNever;
                                 s.timeout = static_cast<int>(c);
                                 s.read_timeout = static_cast<int>(r);
                                 ThreadSMTP sender(s, ThreadSMTP::BuildMessage(s, "admin@example.test", "alarm"));
                                 return RunSender(server.Port(), sender);
                             }});
            // The pager gets two prompt answers and the e-mail alarm one, to match how far each
            // gets before its unanswered command.
            cases.push_back({"SNPP pager: " + k.what, r, r * 95 / 100,
                             k.afterGreeting ? "[SNPP Alarm Sent Error:Read timed out.]"
                                             : t + " SNPP Alarm Connection Error:Read timed out.]",
                             false, false, false,
                             [c, r, peer = k.peer("220 hi\r\n", "250 ok\r\n", {"250 ok\r\n", "250 ok\r\n"})] {
                                 FixtureTcpServer server(peer);
                                 AlarmMethodSettings::Snpp s;
                                 s.enabled = true;
                                 s.host = "127.0.0.1";
                                 s.port = server.Port();
                                 s.timeout = static_cast<int>(c);
                                 s.read_timeout = static_cast<int>(r);
                                 ThreadSNPP sender(s, "123", "alarm");
                                 return RunSender(server.Port(), sender);
                             }});
        }
    }

    // SMS over SMPP: every request waits one response timeout (the read timeout here); the
    // unbind after a timed-out request waits only a fiftieth of it.
    {
        // The trickled answer is sent as given, twelve bytes and then 52 filler bytes, a byte
        // every 20 ms.
        const struct {
            std::string what;
            Handler peer;
        } smpp[] = {
            {"bind answered just after the response timeout", hostile::SmppLateBindResp(late)},
            {"silent after accept", FixtureTcpServer::Silent()},
            {"answer trickling a byte every 20 ms",
             hostile::Trickle("", std::string("\0\0\0\x40\x80\0\0\x02\0\0\0\0", 12) + std::string(52, 'x'), 20)},
        };
        for (const auto& k : smpp) {
            // The expected binding failure text is the same for all three peers.
            cases.push_back({"SMS over SMPP: " + k.what, r, r * 95 / 100,
                             "[ERR00802 : SMPP Binding Failed, please make sure username, password, TON/NPI/System "
                             "Type/Version/OA are correct. : -1]",
                             false, false, false, [r, peer = k.peer] {
                                 FixtureTcpServer server(peer);
                                 AlarmMethodSettings::Sms s;
                                 s.enabled = true;
                                 s.host = "127.0.0.1";
                                 s.port = server.Port();
                                 // The response timeout is the only limit set here, and it takes
                                 // the read timeout's value.
                                 s.timeout = static_cast<int>(r);
                                 ThreadSMS sender(s, "1", "alarm");
                                 return RunSender(server.Port(), sender);
                             }});
        }
    }
    return cases;
}

std::vector<Outcome> RunAll(const std::vector<Case>& cases, int threads) {
    // Outcomes are sized up front, so each thread writes only the slot of the index it drew.
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            // fetch_add gives each index to exactly one thread, and a thread stops once the
            // counter passes the last case. Outcomes therefore keep the order of cases however
            // many threads run.
            for (size_t n; (n = next.fetch_add(1)) < cases.size();) outcomes[n] = cases[n].run();
        });
    }
    // Joining every thread before returning makes all their writes visible to the caller; with
    // zero threads no case runs and every outcome stays default.
    for (std::thread& th : pool) th.join();
    return outcomes;
}

} // namespace velmora::test::timing
