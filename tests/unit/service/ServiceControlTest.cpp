/*
 * Tests the systemd service control against a shell script that acts as systemctl and a private
 * unit directory, both chosen through environment variables that ControlScope sets. Each test
 * reads the script's call log to check the exact order of systemctl invocations made by install,
 * stop, start and remove. It also checks that a unit in the vendor directory is left alone and how
 * the running state and refusal texts are derived. Further tests cover how unit values are quoted,
 * that a generated unit passes systemd-analyze verify and matches the build tool's output, and
 * which database error codes count as configuration errors.
 */
#include "service/ServiceControl.h"
#include "service/StartUp.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using velmora::test::CountLines;
using velmora::test::ReadFile;
using velmora::test::TempDir;
using velmora::test::WriteFile;

namespace {

// Points the service control at a private unit directory and a stand-in systemctl that
// records its arguments, since no service manager runs in the test environment. The stand-in
// answers is-active with the text of the file "state" (nothing when there is none) and
// refuses other requests with the text of the file "refuse" (exit 4) when it exists.
struct ControlScope {
    // Holds units/, the script and the files calls, state and refuse, which the script writes or
    // reads.
    TempDir dir;
    // The variables are set for the whole process until the destructor unsets them, so two scopes
    // alive at once would share them and the first to end would clear them.
    ControlScope() {
        std::filesystem::create_directory(dir / "units");
        // Each call appends its arguments as one line to calls. is-active always exits 0 and only
        // prints the state text, so the running state must come from that text and not from the
        // exit code. Refusals print to stderr and exit 4.
        WriteFile(dir / "systemctl", "#!/bin/sh\necho \"$@\" >> \"" + dir / "calls" + "\"\n"
                                     "d=\"" + dir.path() + "\"\n"
                                     "if [ \"$1\" = is-active ]; then [ -f \"$d/state\" ] && cat \"$d/state\"; exit 0; fi\n"
                                     "if [ -f \"$d/refuse\" ]; then cat \"$d/refuse\" >&2; exit 4; fi\n");
        ::chmod((dir / "systemctl").c_str(), 0755);
        ::setenv("VELMORA_SYSTEMD_DIR", (dir / "units").c_str(), 1);
        ::setenv("VELMORA_SYSTEMCTL", (dir / "systemctl").c_str(), 1);
    }
    // Also unsets the vendor directory that single tests set, so it does not reach the next test.
    ~ControlScope() {
        ::unsetenv("VELMORA_SYSTEMD_DIR");
        ::unsetenv("VELMORA_SYSTEMCTL");
        ::unsetenv("VELMORA_SYSTEMD_VENDOR_DIR");
    }
    // One line per systemctl invocation, in call order.
    std::string Calls() { return ReadFile(dir / "calls"); }
};

} // namespace

TEST(ServiceControl, InstallTwiceRegistersOnceAndRemoveDeletes) {
    ControlScope s;
    InstallWinService("VelmoraPro", "VelmoraPro", "/opt/v/bin/VelmoraProService");
    InstallWinService("VelmoraPro", "VelmoraPro", "/opt/v/bin/VelmoraProService");
    // The unit file is named after the service in lower case, with .service appended.
    const std::string unit = s.dir / "units/velmorapro.service";
    ASSERT_TRUE(std::filesystem::exists(unit));
    EXPECT_NE(ReadFile(unit).find("ExecStart=/opt/v/bin/VelmoraProService\n"), std::string::npos);
    // The second install adds no calls: daemon-reload and enable appear once.
    EXPECT_EQ(s.Calls(), "daemon-reload\nenable velmorapro.service\n");

    // --no-block queues the job without waiting for it, and --no-ask-password keeps systemctl from
    // prompting.
    StopWinService("VelmoraPro");
    StartWinService("VelmoraPro");
    RemoveWinService("VelmoraPro");
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_EQ(s.Calls(), "daemon-reload\nenable velmorapro.service\n"
                         "--no-block --no-ask-password stop velmorapro.service\n"
                         "--no-block --no-ask-password start velmorapro.service\n"
                         "disable velmorapro.service\ndaemon-reload\n");
    // Nothing registered any more: removing again asks the service manager nothing.
    RemoveWinService("VelmoraPro");
    // Exactly one disable shows that the second remove made no call.
    EXPECT_EQ(CountLines(s.Calls(), "disable"), 1);
}

TEST(ServiceControl, APackagedUnitIsNeverWrittenOverDisabledOrRemoved) {
    ControlScope s;
    std::filesystem::create_directory(s.dir / "vendor");
    WriteFile(s.dir / "vendor/velmorapro.service", "[Service]\nExecStart=/opt/velmorapro/bin/VelmoraProService\n");
    ::setenv("VELMORA_SYSTEMD_VENDOR_DIR", (s.dir / "vendor").c_str(), 1);
    // A unit of the same name in the vendor directory means install writes no private unit and
    // remove deletes nothing. Neither calls systemctl, as the empty call log shows.
    EXPECT_TRUE(PackagedUnitInstalled("VelmoraPro"));
    InstallWinService("VelmoraPro", "VelmoraPro", "/opt/velmorapro/bin/VelmoraProService");
    RemoveWinService("VelmoraPro");
    EXPECT_FALSE(std::filesystem::exists(s.dir / "units/velmorapro.service"));
    EXPECT_TRUE(std::filesystem::exists(s.dir / "vendor/velmorapro.service"));
    EXPECT_EQ(s.Calls(), "");
    // A private unit directory of a test sees no packaged unit of the machine.
    ::unsetenv("VELMORA_SYSTEMD_VENDOR_DIR");
    EXPECT_FALSE(PackagedUnitInstalled("VelmoraPro"));
}

TEST(ServiceControl, PauseAndResumeSayWhyTheyWereRefused) {
    ControlScope s;
    // active, activating and reloading count as running; every other text, and no output at all,
    // as not running.
    struct Case {
        const char* state;  // what is-active prints
        bool running;
    } states[] = {{"active\n", true},     {"activating\n", true}, {"reloading\n", true}, {"inactive\n", false},
                  {"failed\n", false},    {"deactivating\n", false}, {"", false}};
    for (const Case& c : states) {
        WriteFile(s.dir / "state", c.state);
        EXPECT_EQ(DaemonRunning("VelmoraPro"), c.running) << c.state;
    }
    // With no refuse file the script exits 0, and an empty string means success.
    EXPECT_EQ(PauseDaemon("VelmoraPro"), "");
    EXPECT_EQ(ResumeDaemon("VelmoraPro"), "");
    WriteFile(s.dir / "refuse", "Failed to stop velmorapro.service: Access denied\n"
                                "See system logs and 'systemctl status velmorapro.service' for details.\n");
    // Only the first line of systemctl's error output is returned, without its newline.
    EXPECT_EQ(PauseDaemon("VelmoraPro"), "Failed to stop velmorapro.service: Access denied");
    WriteFile(s.dir / "refuse", "");
    // With empty error output the reason falls back to the exit code, 4 here.
    EXPECT_EQ(ResumeDaemon("VelmoraPro"), "systemctl start ended with code 4");
    ::setenv("VELMORA_SYSTEMCTL", (s.dir / "no-such-systemctl").c_str(), 1);
    // A systemctl that cannot be run gives the errno text of the failed start, and DaemonRunning
    // then answers false.
    EXPECT_EQ(PauseDaemon("VelmoraPro"), "systemctl cannot be run: No such file or directory");
    EXPECT_FALSE(DaemonRunning("VelmoraPro"));
}

TEST(ServiceControl, FailuresAreSilent) {
    ControlScope s;
    ::setenv("VELMORA_SYSTEMCTL", (s.dir / "no-such-systemctl").c_str(), 1);
    ::setenv("VELMORA_SYSTEMD_DIR", (s.dir / "no-such-dir").c_str(), 1);
    // With neither systemctl nor the unit directory usable, all four calls must return without
    // throwing or ending the process. SUCCEED only marks that the end was reached.
    StopWinService("VelmoraPro");
    StartWinService("VelmoraPro");
    InstallWinService("VelmoraPro", "VelmoraPro", "/x");
    RemoveWinService("VelmoraPro");
    SUCCEED();
}

TEST(ServiceControl, UnitValuesAreQuotedWhereTheyNeedIt) {
    struct Case {
        const char* value;
        bool command;
        const char* written;
    } cases[] = {
        {"/opt/v/bin/VelmoraProService", true, "/opt/v/bin/VelmoraProService"},
        {"/opt/my monitor/bin/VelmoraProService", true, "\"/opt/my monitor/bin/VelmoraProService\""},
        {"/opt/100%/bin/x", true, "/opt/100%%/bin/x"},
        {"/opt/$HOME/x", true, "/opt/$$HOME/x"},
        {"VELMORA_APP_DIR=/opt/$x", false, "VELMORA_APP_DIR=/opt/$x"},
        {"VELMORA_APP_DIR=/opt/a \"b\"\\c", false, "\"VELMORA_APP_DIR=/opt/a \\\"b\\\"\\\\c\""},
        {"", true, "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnitValue(c.value, c.command), c.written) << c.value;
    }
}

TEST(ServiceControl, GeneratedUnitsPassSystemdVerification) {
    TempDir dir;
    namespace fs = std::filesystem;
    // An installation whose path holds blanks, with a daemon that exists (verify checks it).
    const std::string app = dir / "Velmora Pro 2";
    fs::create_directories(app + "/bin");
    fs::copy_file("/bin/true", app + "/bin/VelmoraProService");
    const std::string text = UnitFileText("VelmoraPro", app + "/bin/VelmoraProService", app);
    EXPECT_NE(text.find("ExecStart=\"" + app + "/bin/VelmoraProService\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Environment=\"VELMORA_APP_DIR=" + app + "\"\n"), std::string::npos);
    EXPECT_NE(text.find("TimeoutStopSec="), std::string::npos);
    EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);
    // The configuration exit code stops Restart=on-failure from restarting a daemon that cannot
    // start with its settings.
    EXPECT_NE(text.find("RestartPreventExitStatus=" + std::to_string(kExitConfiguration) + "\n"),
              std::string::npos);
    EXPECT_FALSE(std::regex_search(text, std::regex("@[A-Z_]+@"))) << text; // every placeholder filled
    EXPECT_EQ(text.find("User="), std::string::npos); // no user given: root runs it
    // Only conf and log must exist: the - prefix lets systemd start the unit when spool is
    // missing.
    EXPECT_NE(text.find("ReadWritePaths=\"" + app + "/conf\" \"" + app + "/log\" \"-" + app + "/spool\"\n"),
              std::string::npos)
        << text;
    WriteFile(dir / "velmorapro.service", text);
    // The unit the build installs is written by the same code, for an installation prefix.
    const std::string tool = velmora::test::BinaryDir() + "/service/velmora-unit-file";
    ASSERT_EQ(std::system(("'" + tool + "' '" + app + "/' '" + dir / "installed.service" + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "installed.service"),
              UnitFileText("VelmoraPro", app + "/bin/VelmoraProService", app, "velmorapro"));
    EXPECT_NE(ReadFile(dir / "installed.service").find("User=velmorapro\nGroup=velmorapro\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(velmora::test::BinaryDir() + "/packaging/velmorapro.service"));
    const std::string cmd = "systemd-analyze verify '" + dir / "velmorapro.service" + "' > '" +
                            dir / "verify.out" + "' 2>&1";
    // verify must exit 0 and print nothing, so a warning also fails the test.
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << ReadFile(dir / "verify.out");
    EXPECT_EQ(ReadFile(dir / "verify.out"), "");
}

TEST(ServiceControl, RefusedCredentialsAreConfigurationErrorsADownServerIsNot) {
    // Only the codes of this list count as configuration errors; 0 and each code of the next list
    // must not.
    for (unsigned code : {1044u, 1045u, 1698u, 2005u}) {
        EXPECT_TRUE(IsConfigurationError(code)) << code;
    }
    for (unsigned code : {0u, 2002u, 2003u, 2013u, 1049u}) {
        EXPECT_FALSE(IsConfigurationError(code)) << code;
    }
}
