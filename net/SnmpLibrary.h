#pragma once
// What the SNMP trap sender and the SNMP check share of the SNMP library (Net-SNMP): setting
// the library up once per process, the lock around its process-wide state,
// the user-based security (v3) of a session, opening a session from a chosen local address,
// and error texts.
//
// The library is used only through its single-session calls (snmp_sess_*), each session by
// one thread. What is still process-wide is the client address in its default store (see
// OpenSnmpSession), and the table of v3 users with their keys and the table of engine times:
// every use of those holds SnmpLibraryLock().
#include "store/SnmpRules.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct snmp_session;

namespace velmora::net {

// Sets the library up on the first call of the process: no configuration files, no MIB
// files, no persistent state; what it writes all the same goes to
// <application directory>/spool/snmp.
void InitSnmpLibrary();

// The lock around the library's process-wide state (see above).
std::timed_mutex& SnmpLibraryLock();

// Keeps the texts a session points to for as long as the session is open.
struct SnmpSessionStrings {
    std::vector<char> peer, user;
    std::vector<unsigned char> community;
};
// Fills the v3 part of `s` (user, level, protocols, keys made from the passwords).
// Throws std::runtime_error with a sentence when the settings are not usable.
void ApplySnmpV3Security(snmp_session& s, const SnmpV3Security& security, SnmpSessionStrings& keep);

// Opens `s` with snmp_sess_open from the local address `clientAddress` ("" for any, else
// "host:port"; the library reads it from its default store, which is put back to empty
// afterwards so no other session inherits it). A v3 session and one with an address are
// opened under SnmpLibraryLock(), held by the caller; a v1/v2c session without an address
// needs no lock. Returns the handle, or throws std::runtime_error with the library's text.
void* OpenSnmpSession(snmp_session& s, const std::string& clientAddress);

// Removes every entry of this engine id and user name from the library's table of v3 users:
// a later session with the same engine id and name would otherwise take the stored keys
// instead of those of its own password. The caller holds SnmpLibraryLock().
void ForgetSnmpUser(const std::vector<unsigned char>& engineId, const std::string& user);
// The same for every engine id: what a session that discovered its agent's engine id left.
void ForgetSnmpUser(const std::string& user);

// The last error of a session being set up (snmp_error) or of an open one (snmp_sess_error).
std::string SnmpSessionError(snmp_session* s);
std::string SnmpSessError(void* sess);

} // namespace velmora::net
