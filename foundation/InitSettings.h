#pragma once
// The in-memory copy of SysInit.ini, one per program, and the start-up checks of the
// application directory.
#include "IniFile.h"
#include "Program.h"

#include <string>

namespace velmora {

struct TInitSettings {
    // [System]
    bool isDebug = false;
    bool InitStart = true;
    int WindowWidth = 1024;
    int WindowHeight = 768;
    bool ShowFunctionBar = true;
    bool RunAsService = false;
    bool RunAsWinService = false;
    bool ShowWindowAlarmLog = true;
    int ShowLogItem = 100;
    // [Database]
    std::string Host = "localhost";
    std::string Port = "3306";
    std::string DBUsername = "root";
    std::string DBPassword;
    // Set by hand, never written: TLS to the server with its certificate verified against
    // TLSCA (a CA file or a folder prepared with "openssl rehash"; the system's roots when
    // empty). Off when absent.
    bool TLS = false;
    std::string TLSCA;
    // [System Log]
    std::string SystemLogFilename = "system_";
    int SystemLogHouseKeepDay = 7;
    // [Alarm Msg File Backup]
    bool AlarmMsgFileEnable = true;
    std::string AlarmMsgFilenamePath;   // directory with trailing "/"; default LogDir
    std::string AlarmMsgFilename = "AlarmMsg_";
    int AlarmMsgFileHouseKeepDay = 7;
    // [Alarm Msg DB Backup]
    bool AlarmMsgDBEnable = true;
    std::string AlarmMsgDBType = "MySQL";
    int AlarmMsgDBHouseKeepDay = 7;
    // [Alarming]
    int NoConcurrentAlarm = 500;
    int NoQueuingAlarm = 1000;
    int QueningSecond = 600;
    // Daemon only, set by hand: results of a burst are written in groups (fewer statements
    // and transactions, the same stored rows).
    bool BatchResults = false;
    // Set by hand: at most this many alarm and recovery messages a minute per method and
    // recipient, the rest summed up in one message at the end of the minute; 0 no limit.
    int MaxAlarmsPerMinute = 0;
    // Set by hand: recovery messages end with " (down N min)", the length of the outage.
    bool RecoveryOutageLength = false;
    // [Poller], set by hand: the name under which this program shares the services with the
    // other pollers of the database; empty means the host name.
    std::string PollerName;

    // Derived, never stored.
    std::string AppDir;           // without trailing separator
    std::string SettingsPath;     // AppDir + "/conf/SysInit.ini"
    std::string LogDir;           // AppDir + "/log/"
    std::string ServiceExePath;   // console: AppDir + "/bin/VelmoraProService"
    std::string HelpFilePath;     // console: the help page found, empty when none
    std::string DriverLibraryPath;  // the database client library checked at start
    bool FirstRun = false;
};

// The process-wide settings.
TInitSettings& InitSettings();

// The application directory: $VELMORA_APP_DIR, else the parent of the folder holding the
// running executable, else ".." (no trailing separator).
std::string ReadAppPath();
// Conf and log directories exist (created when missing); set SettingsPath / LogDir.
bool CheckConfDir();
bool CheckLogDir();
// The database client library file exists ($VELMORA_DB_DRIVER, else the library this
// program is linked with).
bool CheckDriverLibrary();
// Console: the help page exists; sets HelpFilePath.
bool CheckHelpFile();

// Reads the keys of the program's variant, applies the corrections, runs CheckNetwork.
void LoadSettings(ProgramVariant variant);
// Writes the keys of the program's variant. Returns false after reporting ERR00203.
bool SaveSettings(ProgramVariant variant);

// The steps of LoadSettings and SaveSettings that need no file system: the keys of the
// variant read from a parsed file, the corrections of values out of range (a value that is
// zero or negative where it must not be goes back to its default), and the keys written
// (returned: the keys refused because their value holds a line break, "" when none).
void ReadSettingsFile(const IniFile& f, ProgramVariant variant, TInitSettings& s);
void CorrectSettings(ProgramVariant variant, TInitSettings& s);
std::string WriteSettingsFile(const TInitSettings& s, ProgramVariant variant, IniFile& f);

// Reports problems of the socket layer and the local host name as warnings.
void CheckNetwork();
// The message CheckNetwork would report for a gethostname/getaddrinfo outcome, or "".
std::string NetworkProblem(int hostNameErrno, bool hostNameOk, int resolveError,
                           const std::string& resolveText);

} // namespace velmora
