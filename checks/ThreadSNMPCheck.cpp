/*
 * Reads one OID from an SNMP agent with a single asynchronous GET and turns the answer into a pass
 * or a fail. Probe checks the port, OID and version, resolves the host itself within the deadline
 * and gives the library a numeric "udp:" or "udp6:[...]" peer. It then opens a session (for v3
 * under the library lock, with the user removed from the shared table before and after) and sends
 * the GET with OnAnswer as callback. It polls the session's socket until OnAnswer fills the
 * Exchange or the deadline passes. The answer's error status, variable and OID are checked before
 * Judge compares the converted value with the operator and threshold.
 */
#include "checks/ThreadSNMPCheck.h"

#include "checks/CheckBuilders.h"
#include "net/NetError.h"
#include "net/Resolver.h"
#include "net/SnmpLibrary.h"
#include "net/TcpClient.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// What the library's callback reports for the one request of a run.
struct Exchange {
    // Set by OnAnswer for every operation, so any callback ends the wait loop in Probe.
    bool done = false;
    bool timedOut = false;
    int libraryError = 0;           // SNMPERR_* of a report or a failed send
    netsnmp_pdu* response = nullptr;  // owned
    // Frees the cloned answer, so each return from Probe after the send releases it without
    // further code.
    ~Exchange() {
        if (response) snmp_free_pdu(response);
    }
};

// Library callback; magic is the Exchange given to snmp_sess_async_send. A received REPORT becomes
// libraryError, and any other received message is cloned into response. A time-out sets timedOut,
// and every other operation becomes SNMPERR_GENERR. Returns 1 in all cases.
int OnAnswer(int op, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
    auto* ex = static_cast<Exchange*>(magic);
    ex->done = true;
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) {
        if (pdu->command == SNMP_MSG_REPORT) {
            // v3: the agent refused the request (unknown user, wrong digest, ...).
            ex->libraryError = snmpv3_get_report_type(pdu);
            // A report whose type maps to success would otherwise look like no error with no
            // response, so it is named as an unknown report.
            if (ex->libraryError == SNMPERR_SUCCESS) ex->libraryError = SNMPERR_UNKNOWN_REPORT;
        } else {
            ex->response = snmp_clone_pdu(pdu);
        }
    } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
        ex->timedOut = true;
    } else {
        ex->libraryError = SNMPERR_GENERR;
    }
    return 1;
}

std::string OidText(const oid* name, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out += (i ? "." : "") + std::to_string(name[i]);
    return out;
}

// The library's words for its error numbers, with the ones an administrator meets named
// plainly.
std::string LibraryErrorText(int err) {
    // Only the listed numbers get their own wording; every other one uses the library's text.
    switch (err) {
    case SNMPERR_AUTHENTICATION_FAILURE:
        return "Authentication failure (wrong password or authentication protocol)";
    case SNMPERR_UNKNOWN_USER_NAME:
        return "Unknown user name";
    case SNMPERR_DECRYPTION_ERR:
        return "Decryption error (wrong privacy password or privacy protocol)";
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
        return "Unsupported security level (the user has no such authentication or privacy)";
    case SNMPERR_UNKNOWN_ENG_ID:
        return "Unknown engine id";
    case SNMPERR_NOT_IN_TIME_WINDOW:
        return "Not in time window";
    default:
        return snmp_api_errstring(err);
    }
}

// Numeric types become Kind::Number with decimal text, and the three exception types set their
// Kind with no text. ASN_NULL keeps the default-built value.
SnmpValue ValueOf(const netsnmp_variable_list& v) {
    SnmpValue out;
    switch (v.type) {
    case ASN_INTEGER:
        out.kind = SnmpValue::Kind::Number;
        out.text = std::to_string(*v.val.integer);
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        out.kind = SnmpValue::Kind::Number;
        // These types are unsigned 32-bit but are held in a long, so they are masked, e.g. a
        // stored -1 prints 4294967295.
        out.text = std::to_string(static_cast<unsigned long>(*v.val.integer) & 0xFFFFFFFFul);
        break;
    case ASN_COUNTER64: {
        // Each half is masked to 32 bits before joining, e.g. high 1 and low 5 give 4294967301.
        const unsigned long long c = (static_cast<unsigned long long>(v.val.counter64->high & 0xFFFFFFFFul) << 32) |
                                     (v.val.counter64->low & 0xFFFFFFFFul);
        out.kind = SnmpValue::Kind::Number;
        out.text = std::to_string(c);
        break;
    }
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        out.text = SnmpOctetsText(v.val.string, v.val_len);
        break;
    case ASN_OBJECT_ID:
        // val_len counts bytes, so it is divided by the size of one sub-identifier.
        out.text = OidText(v.val.objid, v.val_len / sizeof(oid));
        break;
    case ASN_IPADDRESS:
        // Only a 4-byte address is shown dotted; any other length is shown as octets.
        if (v.val_len == 4) {
            const unsigned char* b = v.val.string;
            out.text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                       std::to_string(b[3]);
        } else {
            out.text = SnmpOctetsText(v.val.string, v.val_len);
        }
        break;
    case ASN_NULL:
        break;
    case SNMP_NOSUCHOBJECT:
        out.kind = SnmpValue::Kind::NoSuchObject;
        break;
    case SNMP_NOSUCHINSTANCE:
        out.kind = SnmpValue::Kind::NoSuchInstance;
        break;
    case SNMP_ENDOFMIBVIEW:
        out.kind = SnmpValue::Kind::EndOfMibView;
        break;
    default: {
        char buf[512];
        // Other types use the library's printer into a 512-byte buffer; a negative return leaves
        // the text empty.
        if (snprint_value(buf, sizeof buf, v.name, v.name_length, &v) < 0) buf[0] = '\0';
        out.text = buf;
        break;
    }
    }
    return out;
}

} // namespace

// The port is kept as a number for the range check and the peer string, and the timeout is
// normalised once here.
ThreadSNMPCheck::ThreadSNMPCheck(CheckContext context, std::string host, long long port, SnmpCheckSettings settings)
    : ProbeCheck("SNMP", std::move(context), std::move(host), std::to_string(port)), port_(port),
      settings_(std::move(settings)) {
    settings_.timeout = net::EffectiveTimeout(settings_.timeout);
}

std::string ThreadSNMPCheck::GetError(const std::string& message) const {
    // Wraps a message in the target text; the caller's message supplies no closing bracket.
    return TargetText() + " SNMP Get Error:" + message + "]";
}

void ThreadSNMPCheck::Probe() {
    // One deadline bounds the lookup, the wait for the v3 lock, the session timeouts and the poll
    // loop.
    const auto deadline = net::Deadline::In(settings_.timeout);
    const auto timeoutText = [&] { return "Timeout (no answer within " + std::to_string(settings_.timeout) + " ms)"; };
    net::CheckTarget(Host(), port_);
    if (port_ < 1 || port_ > 65535) throw std::runtime_error("Invalid port " + std::to_string(port_) + ".");
    const std::vector<unsigned long> oidParts = ParseSnmpOid(settings_.oid);
    const std::vector<oid> name(oidParts.begin(), oidParts.end());
    // The text is rebuilt from the parsed numbers, not copied from the setting, so messages and
    // the OID match below use the same form.
    const std::string oidText = OidText(name.data(), name.size());
    // Only the exact strings "1", "2c" and "3" are accepted; "v2c" or "2" throw.
    long version = 0;
    if (settings_.version == "1") {
        version = SNMP_VERSION_1;
    } else if (settings_.version == "2c") {
        version = SNMP_VERSION_2c;
    } else if (settings_.version == "3") {
        version = SNMP_VERSION_3;
    } else {
        throw std::runtime_error("Invalid SNMP version '" + settings_.version + "'.");
    }

    // The name is looked up here, within the timeout; the library gets a numeric address.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    // The lookup runs against the same deadline, so a slow name server counts against the timeout.
    const net::Resolved resolved = net::Resolved::Lookup(Host(), std::to_string(port_), hints, deadline);
    if (!resolved.Ok()) {
        throw net::NetError(net::NetErrorKind::Socket, "Host " + Host() + " cannot be resolved: " + resolved.Error());
    }
    char numeric[NI_MAXHOST] = {};
    const addrinfo* ai = resolved.List();
    // Only the first resolved address is used, turned into numeric text so the library does no
    // lookup of its own.
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) != 0) {
        throw net::NetError(net::NetErrorKind::Socket, "Host " + Host() + " cannot be resolved.");
    }
    // From here EscapedErrorText words errors as get errors instead of connection errors.
    resolved_ = true;
    const bool v6 = ai->ai_family == AF_INET6;
    const std::string peer =
        (v6 ? "udp6:[" + std::string(numeric) + "]" : "udp:" + std::string(numeric)) + ":" + std::to_string(port_);

    net::InitSnmpLibrary();
    netsnmp_session s;
    snmp_sess_init(&s);
    // keep holds NUL-terminated copies that the session's fields point into, so it must outlive
    // the session's opening.
    net::SnmpSessionStrings keep;
    keep.peer.assign(peer.begin(), peer.end());
    keep.peer.push_back('\0');
    s.peername = keep.peer.data();
    s.version = version;
    // The library sends no retry; the only wait is this run's own loop and deadline.
    s.retries = 0;
    const bool v3 = version == SNMP_VERSION_3;
    if (v3) {
        net::ApplySnmpV3Security(s, settings_.v3, keep);
    } else {
        keep.community.assign(settings_.community.begin(), settings_.community.end());
        keep.community.push_back('\0');
        s.community = keep.community.data();
        // The length is the setting's size, without the added NUL.
        s.community_len = settings_.community.size();
    }
    // Microseconds left, at least 1000, so a passed deadline still gives the library a positive
    // timeout, e.g. 200 µs past gives 1000.
    const auto remainingUs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline.At() - Clock::now());
        return std::max<long long>(left.count(), 1000);
    };

    // v3 keeps its user and engine time in tables the whole process shares, so a v3 exchange
    // holds the library's lock from opening to closing (waiting for it counts against the
    // timeout); a v1/v2c exchange shares nothing and takes no lock.
    std::unique_lock<std::timed_mutex> library(net::SnmpLibraryLock(), std::defer_lock);
    // v1 and v2c skip the lock entirely; v3 fails with its own timeout text if the lock is not
    // free before the deadline.
    if (v3 && !library.try_lock_until(deadline.At())) {
        SetFailed();
        result_text = GetError("Timeout (" + std::to_string(settings_.timeout) +
                               " ms passed while other SNMPv3 runs used the library)");
        return;
    }
    // Set after the lock wait so the session gets only the time that is left.
    s.timeout = remainingUs();
    // Keys left in the shared table under this user's name would be taken instead of those
    // of this run's passwords.
    if (v3) net::ForgetSnmpUser(settings_.v3.user);
    void* sess = nullptr;
    try {
        sess = net::OpenSnmpSession(s, "");
    } catch (const std::exception& e) {
        // A failed open still clears the user from the shared table, since no Closer exists yet to
        // do it.
        if (v3) net::ForgetSnmpUser(settings_.v3.user);
        SetFailed();
        result_text = GetError(s.s_snmp_errno == SNMPERR_TIMEOUT ? timeoutText() : ErrorMessage(e));
        return;
    }
    // A v3 run still holds the lock here: its user leaves the shared table (under whatever
    // engine id the discovery found) as the session closes.
    struct Closer {
        void* sess;
        const std::string& user;
        bool v3;
        ~Closer() {
            snmp_sess_close(sess);
            if (v3) net::ForgetSnmpUser(user);
        }
    } closer{sess, settings_.v3.user, v3};

    // Set again because opening the session used part of the time.
    snmp_sess_session(sess)->timeout = remainingUs();
    Exchange ex;
    // The PDU is freed here only when the send fails.
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name.data(), name.size());
    if (snmp_sess_async_send(sess, pdu, &OnAnswer, &ex) == 0) {
        const std::string err = net::SnmpSessError(sess);
        snmp_free_pdu(pdu);
        SetFailed();
        result_text = GetError(err);
        return;
    }

    // Wait for the answer on the session's socket until the deadline. A datagram that does
    // not complete the request (garbage, another request's answer) is dropped by the library
    // and counted here.
    const netsnmp_transport* transport = snmp_sess_transport(sess);
    // Without a transport the loop is skipped and the run ends with the timeout text, since done
    // stays false.
    const int fd = transport ? transport->sock : -1;
    int stray = 0;
    while (!ex.done && fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.At() - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // Waits at most one second at a time; after a quiet round snmp_sess_timeout lets the
        // library run its own timer, which can call OnAnswer with a time-out.
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0) {
            // An interrupted poll is retried with the time that is left.
            if (errno == EINTR) continue;
            throw net::NetError(net::NetErrorKind::Socket, std::string("poll: ") + std::strerror(errno));
        }
        if (n == 0) {
            snmp_sess_timeout(sess);
            continue;
        }
        if (p.revents & (POLLERR | POLLNVAL)) {
            // A refused datagram (ICMP port unreachable) is reported on the socket.
            int err = 0;
            socklen_t len = sizeof err;
            // Reads the pending socket error; if it is 0 the datagram is read as usual below.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err) {
                SetFailed();
                result_text = GetError(std::string(std::strerror(err)) + (err == ECONNREFUSED ? " (port unreachable)" : ""));
                return;
            }
        }
        // The large set is sized to fd + 1, so a descriptor of any number can be passed to the
        // read.
        netsnmp_large_fd_set fds;
        netsnmp_large_fd_set_init(&fds, fd + 1);
        NETSNMP_LARGE_FD_SET(fd, &fds);
        snmp_sess_read2(sess, &fds);
        netsnmp_large_fd_set_cleanup(&fds);
        // Each read that leaves the request open counts as stray; at 1000 the run stops instead of
        // reading garbage until the deadline.
        if (!ex.done && ++stray >= kMaxStrayDatagrams) {
            SetFailed();
            result_text = GetError("No answer among " + std::to_string(stray) + " datagrams that could not be read");
            return;
        }
    }
    // Not done means the deadline passed or there was no socket. With strays, the closing bracket
    // is dropped and the count added, e.g. "...5000 ms; 3 datagrams could not be read)".
    if (!ex.done || ex.timedOut) {
        SetFailed();
        std::string t = timeoutText();
        if (stray > 0) {
            t.pop_back();
            t += "; " + std::to_string(stray) + (stray == 1 ? " datagram" : " datagrams") + " could not be read)";
        }
        result_text = GetError(t);
        return;
    }
    // A zero error with no response is shown as a generic error.
    if (ex.libraryError != SNMPERR_SUCCESS || !ex.response) {
        SetFailed();
        result_text = GetError(LibraryErrorText(ex.libraryError ? ex.libraryError : SNMPERR_GENERR));
        return;
    }
    const netsnmp_pdu& answer = *ex.response;
    // A v1 agent reports a missing object through the error status, not through an exception
    // value.
    if (answer.errstat == SNMP_ERR_NOSUCHNAME) {
        SetFailed();
        result_text = GetError("No such object: " + oidText);
        return;
    }
    if (answer.errstat != SNMP_ERR_NOERROR) {
        SetFailed();
        result_text = GetError(std::string(snmp_errstring(static_cast<int>(answer.errstat))));
        return;
    }
    const netsnmp_variable_list* var = answer.variables;
    if (!var) {
        SetFailed();
        result_text = GetError("The answer holds no value");
        return;
    }
    // The variable must name exactly the requested OID, same length and same sub-identifiers.
    if (var->name_length != name.size() || std::memcmp(var->name, name.data(), name.size() * sizeof(oid)) != 0) {
        SetFailed();
        result_text = GetError("The answer is for another OID: " + ServerText(OidText(var->name, var->name_length)));
        return;
    }
    Judge(oidText, ValueOf(*var));
}

// The three exception kinds fail with their own names; every other value goes to CompareSnmpValue
// with the configured operator and threshold.
void ThreadSNMPCheck::Judge(const std::string& oidText, const SnmpValue& value) {
    switch (value.kind) {
    case SnmpValue::Kind::NoSuchObject:
        SetFailed();
        result_text = GetError("No such object: " + oidText);
        return;
    case SnmpValue::Kind::NoSuchInstance:
        SetFailed();
        result_text = GetError("No such instance: " + oidText);
        return;
    case SnmpValue::Kind::EndOfMibView:
        SetFailed();
        result_text = GetError("End of MIB view: " + oidText);
        return;
    default:
        break;
    }
    const std::string shown = oidText + " = " + ServerText(value.text);
    switch (CompareSnmpValue(value, settings_.op, settings_.threshold)) {
    case SnmpCompareOutcome::Pass:
        SetPassed();
        result_text = TargetText() + " SNMP Get Succeed:" + shown + "]";
        return;
    case SnmpCompareOutcome::Fail:
        SetFailed();
        result_text = TargetText() + " SNMP Value Error:" + shown + ", expected " + settings_.op + " " +
                      ServerText(settings_.threshold) + "]";
        return;
    case SnmpCompareOutcome::BadThreshold:
        SetFailed();
        result_text = TargetText() + " SNMP Value Error:" + shown + ", cannot compare with " +
                      ServerText(settings_.op) + " '" + ServerText(settings_.threshold) + "'" + "]";
        return;
    }
}

// Before resolution succeeds, an error is worded as a connection error; afterwards as a get error.
std::string ThreadSNMPCheck::EscapedErrorText(const std::exception& e) const {
    if (!resolved_) return ConnectError(" SNMP Get Error:", e);
    return GetError(ErrorMessage(e));
}

std::unique_ptr<CheckItem> BuildSNMPCheck(const ServiceRow& row, const CheckBuild& b) {
    SnmpCheckSettings s;
    s.oid = row.Get("snmp_oid");
    // Blanks around the OID are no part of it.
    while (!s.oid.empty() && s.oid.back() == ' ') s.oid.pop_back();
    while (!s.oid.empty() && s.oid.front() == ' ') s.oid.erase(0, 1);
    s.version = row.Get("snmp_version");
    s.community = row.Get("snmp_community");
    s.v3 = SnmpV3Security{row.Get("snmp_user"), row.Get("snmp_auth_protocol"), row.Get("snmp_auth_password"),
                          row.Get("snmp_priv_protocol"), row.Get("snmp_priv_password")};
    s.op = row.Get("snmp_operator");
    s.threshold = row.Get("snmp_value");
    // The raw stored timeout is passed on; the constructor turns 0 or less into the default.
    s.timeout = row.GetInt("timeout");
    return std::make_unique<ThreadSNMPCheck>(b.context, row.Get("ip"), row.GetInt("port"), std::move(s));
}

} // namespace velmora
