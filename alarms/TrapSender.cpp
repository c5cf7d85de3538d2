/*
 * Sends SNMP traps through Net-SNMP, using settings held in members that Reset, SetVersion, Config
 * and the setters change between deliveries. SendTrap and SendSecureTrap both lead to Send, which
 * checks its input and takes the library lock. Send then builds a session from the peer, the local
 * address and either a community or SHA user security with an engine id, opens it, and sends a
 * version 1 trap or a version 2 notification. A local guard closes the session and forgets any
 * version 3 user on every exit, and every failure throws std::runtime_error.
 */
#include "alarms/TrapSender.h"

#include "net/SnmpLibrary.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velmora {

namespace {

constexpr const char* kDefaultCommunity = "public";
// Enterprise of a version 1 trap when none is configured.
constexpr const char* kDefaultEnterprise = "1.3.6.1.4.1.3.1.1";

// Any colon marks an IPv6 literal; host names and IPv4 addresses have none.
bool IsIpv6Literal(const std::string& host) { return host.find(':') != std::string::npos; }

// Converts the parsed numbers to Net-SNMP's oid element type.
std::vector<oid> ParseOid(const std::string& text) {
    const std::vector<unsigned long> parts = ParseSnmpOid(text);
    return std::vector<oid>(parts.begin(), parts.end());
}

// An engine id given as hex ("0x8000..." or plain hex digits) is taken as octets; any other
// text as its own bytes.
std::vector<u_char> EngineIdOctets(const std::string& id) {
    std::string hex = id;
    // Examples: "0x8000" gives the octets 0x80 0x00. "0x123" has an odd digit count, so it is sent
    // as its five text bytes. An empty id gives no octets, and a version 3 send then generates an
    // engine id.
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
    const bool isHex = !hex.empty() && hex.size() % 2 == 0 &&
                       hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    std::vector<u_char> out;
    if (isHex) {
        for (size_t i = 0; i < hex.size(); i += 2)
            out.push_back(static_cast<u_char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    } else {
        out.assign(id.begin(), id.end());
    }
    return out;
}

} // namespace

TrapSender::TrapSender() = default;

// Restores the same values as the member initializers, so a delivery starts from defaults whatever
// the previous one set.
void TrapSender::Reset() {
    active_ = false;
    localEngineId_.clear();
    localHost_.clear();
    localPort_ = 161;
    version_ = 2;
    trapPort_ = 162;
    community_.clear();
    enterprise_.clear();
}

void TrapSender::SetVersion(int version) {
    // An invalid version throws and leaves version_ unchanged.
    if (version != 1 && version != 2 && version != 3)
        throw std::runtime_error("Invalid SNMP version " + std::to_string(version) + ".");
    version_ = version;
}

void TrapSender::Config(const std::string& setting) {
    const auto eq = setting.find('=');
    if (eq == std::string::npos) throw std::runtime_error("Invalid configuration setting: " + setting);
    // Splitting at the first "=" lets a value itself contain "=".
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    if (name == "TrapPort") {
        char* end = nullptr;
        const long p = std::strtol(value.c_str(), &end, 10);
        // *end rejects trailing text such as "162x". Port 0 passes here but is refused later by
        // Send.
        if (value.empty() || *end || p < 0 || p > 65535) throw std::runtime_error("Invalid trap port: " + value);
        trapPort_ = static_cast<int>(p);
    } else if (name == "TrapCommunity") {
        community_ = value;
    } else if (name == "TrapEnterprise") {
        // The parsed result is discarded, so any error ParseSnmpOid raises surfaces at
        // configuration; the text is parsed again at send.
        ParseOid(value);
        enterprise_ = value;
    } else {
        throw std::runtime_error("Unknown configuration setting: " + name);
    }
}

void TrapSender::SendTrap(const std::string& host, const std::string& trapOid) {
    Send(host, trapOid, nullptr, nullptr);
}

void TrapSender::SendSecureTrap(const std::string& host, const std::string& trapOid, const std::string& user,
                                const std::string& password) {
    Send(host, trapOid, &user, &password);
}

void TrapSender::Send(const std::string& host, const std::string& trapOid, const std::string* user,
                      const std::string* password) {
    net::InitSnmpLibrary();
    if (host.empty()) throw std::runtime_error("Host/IP required.");
    if (trapPort_ <= 0) throw std::runtime_error("Trap port required.");
    // A user is given only by SendSecureTrap, which always passes a password too, so password is
    // dereferenced only when v3 is set.
    const bool v3 = user != nullptr;
    if (v3 && user->empty()) throw std::runtime_error("SNMPv3 user name required.");
    if (v3 && password->size() < 8) throw std::runtime_error("SNMPv3 password must be at least 8 characters.");
    const std::vector<oid> trap = ParseOid(trapOid);
    // The lock is taken before closer is declared, so the session is closed and the user forgotten
    // while the lock is still held.
    std::lock_guard library(net::SnmpLibraryLock());

    // The trap leaves from the local host and port of the settings. An IPv6 receiver
    // (given as an address: names are resolved by the caller) needs an IPv6 source.
    const bool v6 = IsIpv6Literal(host);
    std::string local = localHost_.empty() ? std::string(v6 ? "::" : "0.0.0.0") : localHost_;
    if (IsIpv6Literal(local)) local = "[" + local + "]";
    const std::string client = local + ":" + std::to_string(localPort_);

    netsnmp_session s;
    snmp_sess_init(&s);
    const std::string peer = (v6 ? "udp6:[" + host + "]" : "udp:" + host) + ":" + std::to_string(trapPort_);
    // peername is a non-const char*, so the peer, for example "udp6:[fe80::1]:162", is copied into
    // a buffer that lives through the open session.
    std::vector<char> peerBuf(peer.begin(), peer.end());
    peerBuf.push_back('\0');
    s.peername = peerBuf.data();
    std::string community = community_.empty() ? kDefaultCommunity : community_;
    std::vector<u_char> engineId = EngineIdOctets(localEngineId_);
    net::SnmpSessionStrings keep;
    // A configured version 1 takes precedence. Otherwise a given user selects version 3, and no
    // user selects 2c.
    if (version_ == 1) {
        s.version = SNMP_VERSION_1;
    } else if (!v3) {
        s.version = SNMP_VERSION_2c;
        community = kDefaultCommunity;
    } else {
        s.version = SNMP_VERSION_3;
    }
    s.community = reinterpret_cast<u_char*>(community.data());
    s.community_len = community.size();
    if (v3) {
        net::ApplySnmpV3Security(s, SnmpV3Security{*user, "SHA", *password, "", ""}, keep);
        // Traps are sent with the sender as the authoritative engine.
        if (engineId.empty()) {
            size_t len = 0;
            // The generated id is copied and then released with free; a null result leaves the
            // engine id empty.
            u_char* generated = snmpv3_generate_engineID(&len);
            if (generated) engineId.assign(generated, generated + len);
            std::free(generated);
        }
        s.securityEngineID = engineId.data();
        s.securityEngineIDLen = engineId.size();
        s.contextEngineID = engineId.data();
        s.contextEngineIDLen = engineId.size();
        s.engineBoots = 1;
        // get_uptime counts hundredths of a second, so 12345 gives an engine time of 123 seconds.
        s.engineTime = static_cast<u_int>(get_uptime() / 100);
    }

    // Whatever an earlier delivery left for this user is dropped before the session is
    // opened (so it is built from this password) and again when it is closed.
    const std::string userName = v3 ? *user : std::string();
    // The user is also forgotten when the open fails, because closer does not exist yet to do it.
    if (v3) net::ForgetSnmpUser(engineId, userName);
    void* sess = nullptr;
    try {
        sess = net::OpenSnmpSession(s, client);
    } catch (...) {
        if (v3) net::ForgetSnmpUser(engineId, userName);
        throw;
    }
    // The guard runs on every exit after the open, including the throw when the send fails.
    struct Closer {
        void* p;
        bool v3;
        const std::vector<u_char>& engineId;
        const std::string& user;
        ~Closer() {
            snmp_sess_close(p);
            if (v3) net::ForgetSnmpUser(engineId, user);
        }
    } closer{sess, v3, engineId, userName};

    netsnmp_pdu* pdu = nullptr;
    if (version_ == 1) {
        pdu = snmp_pdu_create(SNMP_MSG_TRAP);
        std::vector<oid> ent;
        // Example: "6.1" gives generic 6 and specific 1. "1.3.6.1.4.1.9999.0.5" gives specific 5
        // and, with no enterprise configured, enterprise 1.3.6.1.4.1.9999 once the trailing 0 is
        // dropped.
        if (trap.size() == 2 && trap[0] <= 6) {
            pdu->trap_type = static_cast<long>(trap[0]);
            pdu->specific_type = static_cast<long>(trap[1]);
            ent = ParseOid(enterprise_.empty() ? kDefaultEnterprise : enterprise_);
        } else {
            pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
            pdu->specific_type = static_cast<long>(trap.back());
            if (!enterprise_.empty()) {
                ent = ParseOid(enterprise_);
            } else {
                ent.assign(trap.begin(), trap.end() - 1);
                if (ent.size() > 1 && ent.back() == 0) ent.pop_back();
            }
        }
        // The copy is made with malloc because the PDU holds this array and releases it together
        // with the PDU.
        pdu->enterprise = static_cast<oid*>(std::malloc(ent.size() * sizeof(oid)));
        std::memcpy(pdu->enterprise, ent.data(), ent.size() * sizeof(oid));
        pdu->enterprise_length = ent.size();
        in_addr_t agent = get_myaddr();
        // A local host given as an IPv4 literal replaces the detected agent address.
        if (!localHost_.empty()) inet_pton(AF_INET, localHost_.c_str(), &agent);
        std::memcpy(pdu->agent_addr, &agent, sizeof agent);
        pdu->time = static_cast<u_long>(get_uptime());
    } else {
        pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
        // Version 2c and 3 notifications carry sysUpTime.0 as TimeTicks and snmpTrapOID.0 set to
        // the trap OID.
        static const oid sysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
        static const oid snmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
        const long uptime = get_uptime();
        snmp_pdu_add_variable(pdu, sysUpTime, OID_LENGTH(sysUpTime), ASN_TIMETICKS,
                              reinterpret_cast<const u_char*>(&uptime), sizeof uptime);
        snmp_pdu_add_variable(pdu, snmpTrapOid, OID_LENGTH(snmpTrapOid), ASN_OBJECT_ID,
                              reinterpret_cast<const u_char*>(trap.data()), trap.size() * sizeof(oid));
    }
    // A failed send leaves the PDU with the caller, so it is freed here after the session's error
    // text is read. A successful send hands it to the library.
    if (snmp_sess_send(sess, pdu) == 0) {
        const std::string err = net::SnmpSessError(sess);
        snmp_free_pdu(pdu);
        throw std::runtime_error(err);
    }
}

} // namespace velmora
