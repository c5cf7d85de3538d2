/*
 * Runs the history query on the reader's own connection; the mutex lets concurrent API requests
 * share that one connection, one statement at a time, and the connection is opened on the first
 * call that finds it closed.
 */
#include "HistoryReader.h"

namespace velmora {

HistoryReader::HistoryReader(ConnectionParams params) : params_(std::move(params)) {
    db_.SetOutageLog(false);
    db_.SetTimeouts(2, 5);
}

// Both values are written as integers, so the text needs no quoting. For id 7 and n 20 it ends
// "where service_id=7 order by access_datetime desc limit 20".
std::string HistoryReader::QueryText(long long id, int n) {
    return "select access_datetime, service_status, response_time from access_history "
           "where service_id=" +
           std::to_string(id) + " order by access_datetime desc limit " + std::to_string(n);
}

std::vector<HistoryEntry> HistoryReader::Last(long long id, int n) {
    std::lock_guard lk(m_);
    if (!db_.IsOpen()) {
        db_.Open(params_);
    }
    std::vector<HistoryEntry> out;
    for (const DbRow& r : db_.Query(QueryText(id, n))) {
        out.push_back({r.Get("access_datetime"), r.Get("service_status"),
                       r.GetInt("response_time")});
    }
    return out;
}

} // namespace velmora
