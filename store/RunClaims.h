#pragma once
// Claims of scheduled runs: before a poller runs its share of a minute's due services it
// claims them for that minute in `service_claim`, one row per service holding the latest
// minute claimed and the poller that claimed it. A minute claimed by one poller is never
// taken by another, so a service changing hands (a poller arriving or declared dead) is
// still run once in that minute.
#include <set>
#include <string>
#include <vector>

namespace velmora {

class ZUVOzedovUzivara;

class RunClaims {
public:
    static const char* CreateStatement();

    // The minute a tick at `epochSeconds` (UTC) claims: seconds since the epoch / 60.
    static long long RunMinute(long long epochSeconds) { return epochSeconds / 60; }

    // The statement that claims `ids` for `runMinute` for `poller`: one multi-row insert
    // that takes another poller's row only from an earlier minute (never the minute it holds
    // or a later one); the rows this poller holds are its own whatever the minute. "" for no
    // ids.
    static std::string ClaimStatement(ZUVOzedovUzivara& db, const std::string& poller,
                                       long long runMinute, const std::vector<long long>& ids);

    // Claims `ids` and returns those this poller holds for `runMinute` afterwards. A
    // certification conflict or lock wait (another poller claiming the same rows at the same
    // time) is retried a few times; when it persists, only what was won is returned. Any
    // other error is thrown (DatabaseError).
    static std::set<long long> Claim(ZUVOzedovUzivara& db, const std::string& poller,
                                     long long runMinute, std::vector<long long> ids);

    static constexpr int kAttempts = 4;
};

// Whether a server error means another writer got in the way (deadlock or certification
// conflict, lock wait timeout): the statement may succeed when tried again.
bool IsWriteConflict(unsigned code);

} // namespace velmora
