// The settings read from SysInit.ini: whatever the file holds, the corrected values are in
// range, and writing them into the file and reading that back gives the same settings.
// regression runs: 200
#include "FuzzCheck.h"
#include "foundation/IniFile.h"
#include "foundation/InitSettings.h"

#include <string>

using namespace velmora;

namespace {

bool Same(const TInitSettings& a, const TInitSettings& b, bool console) {
    bool same = a.InitStart == b.InitStart && a.Host == b.Host && a.Port == b.Port &&
                a.DBUsername == b.DBUsername && a.DBPassword == b.DBPassword &&
                a.SystemLogFilename == b.SystemLogFilename &&
                a.SystemLogHouseKeepDay == b.SystemLogHouseKeepDay &&
                a.AlarmMsgFileEnable == b.AlarmMsgFileEnable &&
                a.AlarmMsgFilenamePath == b.AlarmMsgFilenamePath &&
                a.AlarmMsgFilename == b.AlarmMsgFilename &&
                a.AlarmMsgFileHouseKeepDay == b.AlarmMsgFileHouseKeepDay &&
                a.AlarmMsgDBEnable == b.AlarmMsgDBEnable && a.AlarmMsgDBType == b.AlarmMsgDBType &&
                a.AlarmMsgDBHouseKeepDay == b.AlarmMsgDBHouseKeepDay &&
                a.NoConcurrentAlarm == b.NoConcurrentAlarm && a.NoQueuingAlarm == b.NoQueuingAlarm &&
                a.QueningSecond == b.QueningSecond;
    if (console) {
        same = same && a.WindowWidth == b.WindowWidth && a.WindowHeight == b.WindowHeight &&
               a.ShowFunctionBar == b.ShowFunctionBar && a.RunAsService == b.RunAsService &&
               a.RunAsWinService == b.RunAsWinService &&
               a.ShowWindowAlarmLog == b.ShowWindowAlarmLog && a.ShowLogItem == b.ShowLogItem;
    }
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // A settings file is a few dozen lines; every key read scans the whole file, so long
    // inputs only slow the search down.
    if (size > 1024) {
        return 0;
    }
    const std::string text(fuzz::AsText(data, size));
    for (const ProgramVariant variant : {ProgramVariant::Console, ProgramVariant::Service}) {
        const bool console = variant == ProgramVariant::Console;
        IniFile file = IniFile::FromText(text);
        TInitSettings s;
        s.LogDir = "/opt/velmora/log/";
        ReadSettingsFile(file, variant, s);
        CorrectSettings(variant, s);
        if (console) {
            FUZZ_CHECK(s.WindowWidth >= 0 && s.WindowHeight >= 0 && s.ShowLogItem >= 0);
        }
        FUZZ_CHECK(s.SystemLogHouseKeepDay > 0 && s.NoConcurrentAlarm > 0 &&
                   s.NoQueuingAlarm > 0 && s.QueningSecond > 0);

        WriteSettingsFile(s, variant, file);
        TInitSettings back;
        back.LogDir = s.LogDir;
        ReadSettingsFile(IniFile::FromText(file.Text()), variant, back);
        CorrectSettings(variant, back);
        FUZZ_CHECK(Same(s, back, console));
    }
    return 0;
}
