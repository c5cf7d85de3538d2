#pragma once
// The API's reads of access_history, on a database connection of their own (opened on the
// first request, one statement at a time, short waits): the engine's connection stays with
// the engine thread, and a slow server holds up one API request, never the engine.
#include "store/ZUVOzedovUzivara.h"
#include "web/ApiJson.h"

#include <mutex>
#include <vector>

namespace velmora {

class HistoryReader {
public:
    explicit HistoryReader(ConnectionParams params);
    // The service's last `n` entries, newest first; throws DatabaseError.
    std::vector<HistoryEntry> Last(long long id, int n);
    // The statement Last runs.
    static std::string QueryText(long long id, int n);

private:
    std::mutex m_;
    ConnectionParams params_;
    ZUVOzedovUzivara db_;
};

} // namespace velmora
