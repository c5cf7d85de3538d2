#include "net/SnmpLibrary.h"

#include "foundation/AppFiles.h"
#include "foundation/InitSettings.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmora::net {

namespace {

std::once_flag g_init;

// A protocol name of the settings and the library's OID for it.
struct Protocol {
    const char* name;
    const oid* proto;
    size_t length;
};

const std::vector<Protocol>& AuthTable() {
    static const std::vector<Protocol> t = {
        {"MD5", usmHMACMD5AuthProtocol, OID_LENGTH(usmHMACMD5AuthProtocol)},
        {"SHA", usmHMACSHA1AuthProtocol, OID_LENGTH(usmHMACSHA1AuthProtocol)},
        {"SHA-256", usmHMAC192SHA256AuthProtocol, OID_LENGTH(usmHMAC192SHA256AuthProtocol)},
        {"SHA-512", usmHMAC384SHA512AuthProtocol, OID_LENGTH(usmHMAC384SHA512AuthProtocol)},
    };
    return t;
}

const std::vector<Protocol>& PrivTable() {
    static const std::vector<Protocol> t = {
        {"DES", usmDESPrivProtocol, OID_LENGTH(usmDESPrivProtocol)},
        {"AES", usmAESPrivProtocol, OID_LENGTH(usmAESPrivProtocol)},
        {"AES-256", usmAES256PrivProtocol, OID_LENGTH(usmAES256PrivProtocol)},
    };
    return t;
}

const Protocol* FindProtocol(const std::vector<Protocol>& table, const std::string& name) {
    for (const Protocol& p : table) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

} // namespace

void InitSnmpLibrary() {
    std::call_once(g_init, [] {
        // Configured only through the program: no configuration files, no persistent state,
        // no MIB files. What the library writes all the same (its index of TLS certificates)
        // goes to the application's spool, never to the system-wide directory, which belongs
        // to the local SNMP agent.
        std::string appDir = InitSettings().AppDir;
        if (appDir.empty()) {
            appDir = ReadAppPath();
        }
        const std::string stateDir = appDir + "/spool/snmp";
        MakeAppDir(stateDir);
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, stateDir.c_str());
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
        setenv("MIBS", "", 0);
        init_snmp("velmora");
    });
}

std::timed_mutex& SnmpLibraryLock() {
    static std::timed_mutex m;
    return m;
}

void ApplySnmpV3Security(snmp_session& s, const SnmpV3Security& v3, SnmpSessionStrings& keep) {
    const std::string problem = SnmpV3Problem(v3);
    if (!problem.empty()) throw std::runtime_error(problem);
    keep.user.assign(v3.user.begin(), v3.user.end());
    keep.user.push_back('\0');
    s.securityName = keep.user.data();
    s.securityNameLen = v3.user.size();
    s.securityModel = SNMP_SEC_MODEL_USM;
    if (v3.authProtocol.empty()) {
        s.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        return;
    }
    const Protocol* auth = FindProtocol(AuthTable(), v3.authProtocol);
    // The session keeps a pointer; opening it copies the OID.
    s.securityAuthProto = const_cast<oid*>(auth->proto);
    s.securityAuthProtoLen = auth->length;
    // Both keys are derived from their passwords with the authentication protocol's hash.
    const auto key = [&](const std::string& password, u_char* out, size_t capacity, size_t* outLen,
                         const char* which) {
        *outLen = capacity;
        if (generate_Ku(auth->proto, static_cast<u_int>(auth->length), reinterpret_cast<const u_char*>(password.data()),
                        password.size(), out, outLen) != SNMPERR_SUCCESS)
            throw std::runtime_error(std::string("Error generating a key from the SNMPv3 ") + which + " password.");
    };
    key(v3.authPassword, s.securityAuthKey, sizeof s.securityAuthKey, &s.securityAuthKeyLen, "authentication");
    s.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
    if (v3.privProtocol.empty()) return;
    const Protocol* priv = FindProtocol(PrivTable(), v3.privProtocol);
    s.securityPrivProto = const_cast<oid*>(priv->proto);
    s.securityPrivProtoLen = priv->length;
    key(v3.privPassword, s.securityPrivKey, sizeof s.securityPrivKey, &s.securityPrivKeyLen, "privacy");
    s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
}

void* OpenSnmpSession(snmp_session& s, const std::string& clientAddress) {
    // The local address reaches the library only through its default store, which every
    // opening reads: it is set and put back to empty under its own short lock, which the
    // opening of a v1/v2c session also takes. A v3 session opens under SnmpLibraryLock(),
    // which keeps every change of the address away, and may wait for its agent's engine id
    // meanwhile: it takes no further lock, so a v1/v2c opening never waits for that.
    static std::mutex addressLock;
    std::unique_lock<std::mutex> address(addressLock, std::defer_lock);
    if (!clientAddress.empty() || s.version != SNMP_VERSION_3) address.lock();
    struct Restore {
        bool set;
        ~Restore() {
            if (!set) return;
            netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR, nullptr);
            netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR_USES_PORT, 0);
        }
    } restore{!clientAddress.empty()};
    if (!clientAddress.empty()) {
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR, clientAddress.c_str());
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR_USES_PORT, 1);
    }
    void* sess = snmp_sess_open(&s);
    if (!sess) throw std::runtime_error(SnmpSessionError(&s));
    return sess;
}

void ForgetSnmpUser(const std::vector<unsigned char>& engineId, const std::string& name) {
    while (usmUser* u = usm_get_user(engineId.data(), engineId.size(), name.c_str())) {
        usm_remove_user(u);
        usm_free_user(u);
    }
}

void ForgetSnmpUser(const std::string& name) {
    for (;;) {
        usmUser* found = nullptr;
        for (usmUser* u = usm_get_userList(); u && !found; u = u->next) {
            if (u->name && name == reinterpret_cast<const char*>(u->name)) found = u;
        }
        if (!found) return;
        usm_remove_user(found);
        usm_free_user(found);
    }
}

std::string SnmpSessionError(snmp_session* s) {
    char* text = nullptr;
    int liberr = 0, syserr = 0;
    snmp_error(s, &liberr, &syserr, &text);
    std::string r = text ? text : "SNMP error";
    std::free(text);
    return r;
}

std::string SnmpSessError(void* sess) {
    char* text = nullptr;
    int liberr = 0, syserr = 0;
    snmp_sess_error(sess, &liberr, &syserr, &text);
    std::string r = text ? text : "SNMP error";
    std::free(text);
    return r;
}

} // namespace velmora::net
