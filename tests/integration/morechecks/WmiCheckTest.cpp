// The three WMI checks against the fixture WS-Management endpoint (Win32_Process a.exe,
// svchost.exe ...; Win32_LogicalDisk C: 10 GiB and D: 5 GiB free; Win32_Share "Data" at
// C:\Data), here as a local NTLM user with sealed messages; wrong credentials, unreachable
// computers and replies that are not XML or huge.
#include "checks/ThreadWMIHDSpaceCheck.h"
#include "checks/ThreadWMIProcessCheck.h"
#include "checks/ThreadWMIShareFolderCheck.h"
#include "checks/WmiQuery.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
// One binary gibibyte (2^30 bytes); the fixture's free space figures and the thresholds below are
// whole multiples of it, e.g. 10 * GiB = 10737418240.
const long long GiB = 1LL << 30;

std::string Computer() { return "127.0.0.1:" + test::ServerValue("winrm", "PORT"); }
// Fills the settings in the order computer, namespace, user, password, names; the computer and
// password default to the fixture's, so most tests vary only the names.
WmiCheckSettings Settings(std::string names, std::string computer = Computer(),
                          std::string password = test::ServerValue("winrm", "PASSWORD")) {
    return {std::move(computer), "root\\CIMV2", test::ServerValue("winrm", "USER"), std::move(password), std::move(names)};
}
// Short limits (1 s connect, 2 s per request, 4 s overall) so that refused, wrong or silent
// endpoints fail within seconds instead of at the library defaults.
wmi::QueryLimits Quick() {
    wmi::QueryLimits l;
    l.connectTimeoutMs = 1000;
    l.requestTimeoutMs = 2000;
    l.totalTimeoutMs = 4000;
    return l;
}
} // namespace

// Calls the query layer directly: row 0 is a header row starting "Instance", row i then belongs to
// instance i (row 2 starts "2"), and Cell(1, "FreeSpace") gives "NULL" for an instance without
// that value.
TEST(WmiQuery, EnumeratesEveryInstanceOverSeveralPulls) {
    const auto q = wmi::QueryInstances({Computer(), "root\\CIMV2", "wmiadmin", "wmipass"}, "Win32_LogicalDisk", Quick());
    // ASSERT rather than EXPECT, so the cell lookups below are never made on an empty table; the
    // query error is printed on failure.
    ASSERT_EQ(q.table.instanceCount, 4) << q.error;
    EXPECT_EQ(q.table.propertyCount, 7);
    EXPECT_EQ(q.table.rows[0][0], "Instance");
    EXPECT_EQ(q.table.rows[2][0], "2");
    EXPECT_EQ(q.table.Cell(1, "FreeSpace"), "NULL");
    EXPECT_EQ(q.table.Cell(2, "FreeSpace"), std::to_string(10 * GiB));

    // A refused login yields no table at all (propertyCount -1, no instances) and fills
    // connectionError, which the checks use to tell an unreachable or refusing computer from a
    // missing name.
    const auto wrong = wmi::QueryInstances({Computer(), "root\\CIMV2", "wmiadmin", "nope"}, "Win32_Process", Quick());
    EXPECT_EQ(wrong.table.instanceCount, 0);
    EXPECT_EQ(wrong.table.propertyCount, -1);
    EXPECT_EQ(wrong.connectionError, "authentication refused for user wmiadmin (NTLM)");

    const auto free = wmi::QueryInstances({Computer(), "root\\CIMV2", "wmiadmin", "wmipass"}, "Win32_Process", Quick());
    EXPECT_EQ(free.table.instanceCount, 3) << free.error;
    EXPECT_EQ(free.connectionError, "");

    // A namespace fault also gives propertyCount -1, but with only the error text set, so callers
    // must look at connectionError to know whether the computer answered.
    const auto badNs = wmi::QueryInstances({Computer(), "root\\nothing", "wmiadmin", "wmipass"}, "Win32_Process", Quick());
    EXPECT_EQ(badNs.table.propertyCount, -1);
    EXPECT_NE(badNs.error.find("invalid"), std::string::npos) << badNs.error;
    EXPECT_EQ(badNs.connectionError, "");  // the computer answered, with a fault
}

// Names are split at commas and matched exactly, case included. A missing name is reported as
// written, with the space after the comma kept ("  b.exe"). A trailing comma adds no name, while
// an empty name between two commas makes the whole list fail.
TEST(WmiProcessCheck, NameListRules) {
    const std::string c = Computer();
    struct Case {
        const char* names;
        bool passed;
        std::string text;
    } cases[] = {
        {"a.exe, b.exe", false, "[" + c + " :  b.exe WMI Failed]"},
        {"a.exe, svchost.exe", true, ""},
        {" a.exe ", true, ""},
        {"A.EXE", false, "[" + c + " : A.EXE WMI Failed]"},   // exact, with case
        {"x.exe,,y.exe", false, "[" + c + " : x.exe,,y.exe WMI Failed]"},
        {"a.exe,", true, ""},
    };
    // A fresh check per case, with the limits set before Execute; the case's names are streamed so
    // a failing row can be told apart.
    for (const auto& k : cases) {
        ThreadWMIProcessCheck check(CheckContext{}, Settings(k.names));
        check.limits = Quick();
        check.Execute();
        EXPECT_EQ(check.passed, k.passed) << k.names;
        EXPECT_EQ(check.result_text, k.text);
    }
}

// Shares match by share name or by path; in the fixture only disk shares count, so "Printer" and
// "Remote Admin" fail like an unknown name.
TEST(WmiShareFolderCheck, DiskSharesByNameOrPath) {
    const std::string c = Computer();
    struct Case {
        const char* names;
        bool passed;
        std::string text;
    } cases[] = {
        {"Data", true, ""},
        {"C:\\Data", true, ""},
        {"Printer", false, "[" + c + " : Printer WMI Failed]"},      // not a disk share
        {"Remote Admin", false, "[" + c + " : Remote Admin WMI Failed]"},
        {"Data, Missing", false, "[" + c + " :  Missing WMI Failed]"},
    };
    for (const auto& k : cases) {
        ThreadWMIShareFolderCheck check(CheckContext{}, Settings(k.names));
        check.limits = Quick();
        check.Execute();
        EXPECT_EQ(check.passed, k.passed) << k.names;
        EXPECT_EQ(check.result_text, k.text);
    }
}

// Drive 0 sums every drive (10 + 5 = 15 GiB), 1 is C:, 2 is D: and so on; index 11 gives an empty
// drive name. A check passes when free space is at least the threshold (15 GiB passes at 15, and 0
// free passes at 0). Sizes print with three significant digits: 15.0G, 5.00G.
TEST(WmiHDSpaceCheck, DrivesAndThresholds) {
    const std::string c = Computer();
    struct Case {
        long long threshold, drive;
        bool passed;
        std::string text;
    } cases[] = {
        {20 * GiB, 0, false, "[" + c + " : has not enough freespace. All Harddisk freespace=15.0G]"},
        {15 * GiB, 0, true, "[" + c + " : has enough freespace. All Harddisk freespace=15.0G]"},
        {10 * GiB, 1, true, "[" + c + " : has enough freespace. C: Harddisk freespace=10.0G]"},
        {6 * GiB, 2, false, "[" + c + " : has not enough freespace. D: Harddisk freespace=5.00G]"},
        // E: is removable and F: does not exist: nothing counts.
        {1, 3, false, "[" + c + " : has not enough freespace. E: Harddisk freespace=0]"},
        {0, 4, true, "[" + c + " : has enough freespace. F: Harddisk freespace=0]"},
        {1, 11, false, "[" + c + " : has not enough freespace.  Harddisk freespace=0]"},
    };
    // Before Execute the check already reads as failed with a connection-error text, so a check
    // that never runs is never reported as passing.
    for (const auto& k : cases) {
        ThreadWMIHDSpaceCheck check(CheckContext{}, Settings(""), k.threshold, k.drive);
        EXPECT_FALSE(check.passed);
        EXPECT_EQ(check.status, "Failed");
        EXPECT_EQ(check.result_text, "[" + c + " :  WMI Connection Error]");
        check.limits = Quick();
        check.Execute();
        EXPECT_EQ(check.passed, k.passed) << k.threshold << " " << k.drive;
        EXPECT_EQ(check.result_text, k.text);
    }
}

// Each row names an endpoint fault and the reason every one of the three checks must quote; the
// paths under base select fixture behaviours (not XML, oversized, no answer).
TEST(WmiChecks, UnreachableRefusedAndDamagedEndpointsFail) {
    // Nothing usable answers: each check says why instead of reporting every name missing.
    const std::string base = "http://127.0.0.1:" + test::ServerValue("winrm", "PORT");
    const struct {
        std::string computer, password, why;
    } cases[] = {
        {"127.0.0.1:1", "wmipass", "no WinRM listener at http://127.0.0.1:1/wsman (connection refused)"},
        {Computer(), "wrong", "authentication refused for user wmiadmin (NTLM)"},
        {base + "/notxml", "wmipass",
         "no WS-Management answer from " + base + "/notxml (The reply is not XML: Could not determine tag type)"},
        {base + "/huge", "wmipass", "The reply is larger than 1048576 bytes."},
        {base + "/silent", "wmipass", "no answer from " + base + "/silent in time"},
    };
    // The timer covers all three checks of a row, so one that waits past the short limits fails
    // the last assertion.
    for (const auto& k : cases) {
        const std::string& computer = k.computer;
        const auto start = std::chrono::steady_clock::now();
        ThreadWMIProcessCheck proc(CheckContext{}, Settings("a.exe, b.exe", computer, k.password));
        proc.limits = Quick();
        proc.Execute();
        EXPECT_FALSE(proc.passed) << computer;
        // The process and share texts carry the configured names before "WMI Connection Error:",
        // the disk text carries none.
        EXPECT_EQ(proc.result_text, "[" + computer + " : a.exe, b.exe WMI Connection Error:" + k.why + "]");

        ThreadWMIShareFolderCheck share(CheckContext{}, Settings("Data", computer, k.password));
        share.limits = Quick();
        share.Execute();
        EXPECT_EQ(share.result_text, "[" + computer + " : Data WMI Connection Error:" + k.why + "]");

        ThreadWMIHDSpaceCheck disk(CheckContext{}, Settings("", computer, k.password), 1, 0);
        disk.limits = Quick();
        disk.Execute();
        EXPECT_FALSE(disk.passed);
        EXPECT_EQ(disk.result_text, "[" + computer + " : WMI Connection Error:" + k.why + "]");
        // Three checks, each bounded by one request timeout at most.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << computer;
    }
}
