/*
 * Holds the one process-wide settings record and fills it. The start-up checks resolve the
 * application directory once, cache it in the record and set the derived paths. LoadSettings reads
 * SysInit.ini into the record and corrects out-of-range values. SaveSettings writes the record
 * back over the file's current content. LoadSettings falls back to a computed SettingsPath when
 * CheckConfDir has not run. It also takes LogDir as the default alarm file path, which is empty
 * unless CheckLogDir ran first. Reading, correcting and writing are split into steps that work on
 * a parsed IniFile and touch no files.
 */
#include "InitSettings.h"

#include "AppFiles.h"
#include "IniFile.h"
#include "Messages.h"
#include "SystemLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mysql.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

// Created on first call and shared by every caller; C++11 makes this initialisation thread-safe.
TInitSettings& InitSettings() {
    static TInitSettings settings;
    return settings;
}

std::string ReadAppPath() {
    // A set, non-empty variable wins, with trailing slashes stripped but a lone "/" kept:
    // "/opt/velmora//" gives "/opt/velmora".
    if (const char* env = std::getenv("VELMORA_APP_DIR"); env && *env) {
        std::string dir = env;
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
        return dir;
    }
    std::error_code ec;
    // /proc/self/exe names the running binary; the folder above its own is taken, e.g.
    // /opt/app/bin/prog gives /opt/app. An error or a path that is too short falls through to
    // "..".
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path() && exe.parent_path().has_parent_path()) {
        return exe.parent_path().parent_path().string();
    }
    return "..";
}

namespace {

bool EnsureDir(const std::string& dir) {
    struct stat st{};
    // An existing entry counts only if it is a directory; a file of that name fails and is left in
    // place.
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    return MakeAppDir(dir);
}

// The first result is cached in the shared record, so every later path uses the same directory.
std::string AppDir() {
    TInitSettings& s = InitSettings();
    if (s.AppDir.empty()) {
        s.AppDir = ReadAppPath();
    }
    return s.AppDir;
}

bool IsFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only the console shows a dialog, but every variant logs the warning.
void ReportSettingsError(const std::string& error) {
    const std::string text = msg::WithError(msg::ERR00203, error);
    if (IsConsole()) {
        ShowWarningDialog(text);
    }
    WriteSystemLog(text, LogWarning);
}

} // namespace

bool CheckConfDir() {
    const std::string dir = AppDir() + "/conf/";
    if (!EnsureDir(dir)) {
        return false;
    }
    InitSettings().SettingsPath = dir + "SysInit.ini";
    return true;
}

bool CheckLogDir() {
    const std::string dir = AppDir() + "/log/";
    if (!EnsureDir(dir)) {
        return false;
    }
    InitSettings().LogDir = dir;
    return true;
}

bool CheckDriverLibrary() {
    std::string path;
    // The environment path is not checked until IsFile below. Without it, dladdr names the shared
    // object that defines mysql_get_client_info, which is the client library this process loaded.
    if (const char* env = std::getenv("VELMORA_DB_DRIVER"); env && *env) {
        path = env;
    } else {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&mysql_get_client_info), &info) != 0 &&
            info.dli_fname) {
            path = info.dli_fname;
        }
    }
    // The path is recorded even when the check fails. An empty path, from a failed dladdr, counts
    // as a failure.
    InitSettings().DriverLibraryPath = path;
    return !path.empty() && IsFile(path);
}

bool CheckHelpFile() {
    // The candidates are tried in order and the first regular file wins. When none is found,
    // HelpFilePath is left as it was.
    const std::string candidates[] = {AppDir() + "/help/index.html",
                                      AppDir() + "/../help/index.html"};
    for (const std::string& c : candidates) {
        if (IsFile(c)) {
            InitSettings().HelpFilePath = c;
            return true;
        }
    }
    return false;
}

namespace {

constexpr const char* kSystem = "System";
constexpr const char* kDatabase = "Database";
constexpr const char* kSystemLog = "System Log";
constexpr const char* kFileBackup = "Alarm Msg File Backup";
constexpr const char* kDbBackup = "Alarm Msg DB Backup";
constexpr const char* kAlarming = "Alarming";
constexpr const char* kPoller = "Poller";

// A value outside the int range gives def rather than a truncated number, e.g. 4294967296. Zero
// and negative values pass and are left to CorrectSettings.
int ReadInt(const IniFile& f, const char* section, const char* key, int def) {
    const long long v = f.ReadInteger(section, key, def);
    if (v < INT32_MIN || v > INT32_MAX) {
        return def;
    }
    return static_cast<int>(v);
}

} // namespace

void ReadSettingsFile(const IniFile& f, ProgramVariant variant, TInitSettings& s) {
    const bool console = variant == ProgramVariant::Console;
    s.isDebug = f.ReadBool(kSystem, "isDebug", false);
    s.InitStart = f.ReadBool(kSystem, "InitStart", true);
    if (console) {
        s.WindowWidth = ReadInt(f, kSystem, "WindowWidth", 1024);
        s.WindowHeight = ReadInt(f, kSystem, "WindowHeight", 768);
        s.ShowFunctionBar = f.ReadBool(kSystem, "ShowFunctionBar", true);
        s.RunAsService = f.ReadBool(kSystem, "RunAsService", false);
        s.RunAsWinService = f.ReadBool(kSystem, "RunAsWinService", false);
        s.ShowWindowAlarmLog = f.ReadBool(kSystem, "ShowWindowAlarmLog", true);
        s.ShowLogItem = ReadInt(f, kSystem, "ShowLogItem", 100);
    }
    s.Host = f.ReadString(kDatabase, "Host", "localhost");
    s.Port = f.ReadString(kDatabase, "Port", "3306");
    s.DBUsername = f.ReadString(kDatabase, "DBUsername", "root");
    s.DBPassword = f.ReadString(kDatabase, "DBPassword", "");
    s.TLS = f.ReadBool(kDatabase, "TLS", false);
    s.TLSCA = f.ReadString(kDatabase, "TLSCA", "");
    s.SystemLogFilename = f.ReadString(kSystemLog, "Filename", "system_");
    s.SystemLogHouseKeepDay = ReadInt(f, kSystemLog, "HouseKeepDay", 7);
    s.AlarmMsgFileEnable = f.ReadBool(kFileBackup, "Enable", true);
    // The default is the LogDir already in the record. A key that is present wins, and
    // "FilenamePath=" gives an empty string.
    s.AlarmMsgFilenamePath = f.ReadString(kFileBackup, "FilenamePath", s.LogDir);
    s.AlarmMsgFilename = f.ReadString(kFileBackup, "Filename", "AlarmMsg_");
    s.AlarmMsgFileHouseKeepDay = ReadInt(f, kFileBackup, "HouseKeepDay", 7);
    s.AlarmMsgDBEnable = f.ReadBool(kDbBackup, "Enable", true);
    s.AlarmMsgDBType = f.ReadString(kDbBackup, "Type", "MySQL");
    s.AlarmMsgDBHouseKeepDay = ReadInt(f, kDbBackup, "HouseKeepDay", 7);
    s.NoConcurrentAlarm = ReadInt(f, kAlarming, "NoConcurrentAlarm", 500);
    s.NoQueuingAlarm = ReadInt(f, kAlarming, "NoQueuingAlarm", 1000);
    s.QueningSecond = ReadInt(f, kAlarming, "QueningSecond", 600);
    // The && short-circuits, so in the console the key is never read and the flag stays false.
    s.BatchResults = !console && f.ReadBool(kAlarming, "BatchResults", false);
    // A negative value is clamped to 0, which means no limit.
    s.MaxAlarmsPerMinute = std::max(0, ReadInt(f, kAlarming, "MaxAlarmsPerMinute", 0));
    s.RecoveryOutageLength = f.ReadBool(kAlarming, "RecoveryOutageLength", false);
    s.PollerName = f.ReadString(kPoller, "Name", "");
}

// Only zero or negative values go back to their defaults; the window sizes and ShowLogItem accept
// zero, the counts and periods do not.
void CorrectSettings(ProgramVariant variant, TInitSettings& s) {
    const bool console = variant == ProgramVariant::Console;
    if (console) {
        if (s.WindowWidth < 0) {
            s.WindowWidth = 1024;
        }
        if (s.WindowHeight < 0) {
            s.WindowHeight = 768;
        }
        if (s.ShowLogItem < 0) {
            s.ShowLogItem = 100;
        }
    }
    if (s.SystemLogHouseKeepDay <= 0) {
        s.SystemLogHouseKeepDay = 7;
    }
    if (s.NoConcurrentAlarm <= 0) {
        s.NoConcurrentAlarm = 500;
    }
    if (s.NoQueuingAlarm <= 0) {
        s.NoQueuingAlarm = 1000;
    }
    if (s.QueningSecond <= 0) {
        s.QueningSecond = 600;
    }
}

std::string WriteSettingsFile(const TInitSettings& s, ProgramVariant variant, IniFile& f) {
    const bool console = variant == ProgramVariant::Console;
    // A value that cannot stand on one line (a line break pasted into a password) is not
    // written: the key keeps its stored value and the save is reported as failed.
    std::string refused;
    // Each refused key is appended to a comma-separated list, e.g. "[Database] Host, [Database]
    // DBPassword". Writing goes on after a refusal, so the other keys are still stored.
    const auto put = [&](const char* section, const char* key, const std::string& value) {
        if (!f.Write(section, key, value)) {
            refused += std::string(refused.empty() ? "" : ", ") + "[" + section + "] " + key;
        }
    };
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    const auto number = [](long long n) { return std::to_string(n); };
    // isDebug, TLS, TLSCA, BatchResults, MaxAlarmsPerMinute, RecoveryOutageLength and PollerName
    // are never written, so their lines in the loaded file stay as they are.
    put(kSystem, "InitStart", flag(s.InitStart));
    if (console) {
        put(kSystem, "WindowWidth", number(s.WindowWidth));
        put(kSystem, "WindowHeight", number(s.WindowHeight));
        put(kSystem, "ShowFunctionBar", flag(s.ShowFunctionBar));
        put(kSystem, "RunAsService", flag(s.RunAsService));
        // IniFile matches keys without regard to case, so this spelling replaces an existing
        // RunAsWinService line.
        put(kSystem, "runAsWinService", flag(s.RunAsWinService));
        put(kSystem, "ShowWindowAlarmLog", flag(s.ShowWindowAlarmLog));
        put(kSystem, "ShowLogItem", number(s.ShowLogItem));
    }
    put(kDatabase, "Host", s.Host);
    put(kDatabase, "Port", s.Port);
    put(kDatabase, "DBUsername", s.DBUsername);
    put(kDatabase, "DBPassword", s.DBPassword);
    put(kSystemLog, "HouseKeepDay", number(s.SystemLogHouseKeepDay));
    put(kSystemLog, "Filename", s.SystemLogFilename);
    put(kFileBackup, "Enable", flag(s.AlarmMsgFileEnable));
    put(kFileBackup, "FilenamePath", s.AlarmMsgFilenamePath);
    put(kFileBackup, "Filename", s.AlarmMsgFilename);
    put(kFileBackup, "HouseKeepDay", number(s.AlarmMsgFileHouseKeepDay));
    put(kDbBackup, "Enable", flag(s.AlarmMsgDBEnable));
    put(kDbBackup, "Type", s.AlarmMsgDBType);
    put(kDbBackup, "HouseKeepDay", number(s.AlarmMsgDBHouseKeepDay));
    put(kAlarming, "NoConcurrentAlarm", number(s.NoConcurrentAlarm));
    put(kAlarming, "NoQueuingAlarm", number(s.NoQueuingAlarm));
    put(kAlarming, "QueningSecond", number(s.QueningSecond));
    return refused;
}

// A missing file loads as an empty document and counts as success, so every key then takes its
// default.
void LoadSettings(ProgramVariant variant) {
    TInitSettings& s = InitSettings();
    const bool console = variant == ProgramVariant::Console;
    if (s.SettingsPath.empty()) {
        s.SettingsPath = AppDir() + "/conf/SysInit.ini";
    }
    s.FirstRun = !fs::exists(s.SettingsPath);

    IniFile f;
    std::string error;
    const bool readOk = f.Load(s.SettingsPath, error);

    if (readOk) {
        ReadSettingsFile(f, variant, s);
    } else if (s.AlarmMsgFilenamePath.empty()) {
        s.AlarmMsgFilenamePath = s.LogDir;
    }

    // Runs on both paths, so a record kept after a failed read is also brought into range.
    CorrectSettings(variant, s);
    if (console) {
        s.ServiceExePath = AppDir() + "/bin/VelmoraProService";
    }

    if (!readOk) {
        ReportSettingsError(error);
    }
    CheckNetwork();
}

bool SaveSettings(ProgramVariant variant) {
    TInitSettings& s = InitSettings();
    // Start from the file as it is now, so lines this program does not know (or could not
    // understand) and keys written meanwhile by the other program survive the save.
    IniFile f;
    std::string error;
    // A missing file loads as empty, so the first save creates it with only this variant's keys.
    if (!f.Load(s.SettingsPath, error)) {
        ReportSettingsError(error);
        return false;
    }
    const std::string refused = WriteSettingsFile(s, variant, f);
    // The file is saved even when keys were refused: refused keys keep their old lines, and the
    // call still returns false.
    if (!f.Save(s.SettingsPath, error)) {
        ReportSettingsError(error);
        return false;
    }
    if (!refused.empty()) {
        ReportSettingsError("A line break is not allowed in a setting; not saved: " + refused);
        return false;
    }
    return true;
}

std::string NetworkProblem(int hostNameErrno, bool hostNameOk, int resolveError,
                           const std::string& resolveText) {
    // A gethostname failure is checked first and hides any resolve result; errno values other than
    // these three give no message.
    if (!hostNameOk) {
        switch (hostNameErrno) {
        case EINPROGRESS:
            return std::string(msg::ERR00304);
        case ENETDOWN:
            return std::string(msg::ERR00303);
        case ENOSYS:
            return std::string(msg::ERR00302);
        default:
            return {};
        }
    }
    if (resolveError != 0) {
        return msg::WithError(msg::ERR00305, resolveText);
    }
    return {};
}

void CheckNetwork() {
    // The buffer is zeroed and gethostname gets one byte less, so the name stays NUL-terminated
    // even when cut short.
    char name[101] = {};
    const bool ok = ::gethostname(name, sizeof name - 1) == 0;
    const int err = ok ? 0 : errno;
    int rc = 0;
    std::string text;
    if (ok) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        rc = ::getaddrinfo(name, nullptr, &hints, &res);
        if (rc != 0) {
            // With EAI_SYSTEM the cause is in errno, so strerror replaces gai_strerror.
            text = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
            text = std::string("Host \"") + name + "\": " + text;
        } else {
            ::freeaddrinfo(res);
        }
    }
    const std::string problem = NetworkProblem(err, ok, rc, text);
    if (!problem.empty()) {
        if (IsConsole()) {
            ShowWarningDialog(problem);
        }
        WriteSystemLog(problem, LogWarning);
    }
}

} // namespace velmora
