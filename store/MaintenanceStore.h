#pragma once
// The table `maintenance_window`, the `access_history.in_maintenance` mark and the
// acknowledgement columns of a service: the statements that create, read and change them,
// shared by the engine, the console and velmoractl.
#include "store/MaintenanceWindow.h"

#include <string>
#include <vector>

namespace velmora {

class ZUVOzedovUzivara;

// Creates `maintenance_window` and adds `access_history.in_maintenance` where missing.
void AddMaintenanceSchema(ZUVOzedovUzivara& db);

// The windows that still matter at `nowText` (not ended, weekly or not yet over), by id;
// with `all`, every window ever made. Throws DatabaseError.
std::vector<MaintenanceWindow> LoadMaintenanceWindows(ZUVOzedovUzivara& db,
                                                      const std::string& nowText,
                                                      bool all = false);
// Stores a new window (its id is ignored) and returns its id.
long long AddMaintenanceWindow(ZUVOzedovUzivara& db, const MaintenanceWindow& w);
// Changes the times, scope and reason of a stored window.
void UpdateMaintenanceWindow(ZUVOzedovUzivara& db, const MaintenanceWindow& w);

enum class EndWindowResult { Ended, Unknown, AlreadyEnded };
// Ends the window at `nowText`; an ended window stays in the table.
EndWindowResult EndMaintenanceWindow(ZUVOzedovUzivara& db, long long id,
                                     const std::string& nowText);

// Who acknowledged a failing service, with what comment and when ("" when nobody).
struct Acknowledgement {
    std::string by, comment, at;
    bool Set() const { return !by.empty(); }
};
// The suffix a recovery message of an acknowledged service ends with.
std::string AcknowledgedSuffix(const std::string& by, const std::string& comment);
void AcknowledgeService(ZUVOzedovUzivara& db, long long id, const std::string& by,
                        const std::string& comment, const std::string& nowText);
void ClearAcknowledgement(ZUVOzedovUzivara& db, long long id);
// The assignments that clear an acknowledgement in an update of the service row.
inline constexpr const char* kClearAckAssignments = "ack_by=\"\",ack_comment=\"\",ack_at=NULL";

// The login name of the user running the program (for created_by and ack_by).
std::string OperatorName();

} // namespace velmora
