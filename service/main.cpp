// VelmoraProService: the monitoring daemon. Runs in the foreground, from a terminal or
// under systemd, and stops on SIGTERM or SIGINT as the service manager's stop.
#include "StartUp.h"

#include "engine/MonitorEngine.h"
#include "foundation/InitSettings.h"
#include "foundation/Messages.h"
#include "foundation/Program.h"
#include "foundation/SystemLog.h"
#include "store/ZUVOzedovUzivara.h"
#include "web/MetricsEndpoint.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

using namespace velmora;

namespace {

const char* const kUsage =
    "usage: VelmoraProService [--help | --version]\n"
    "\n"
    "The Velmora Pro monitoring daemon: runs the checks on their schedules, stores the\n"
    "results and sends the alarms. It runs in the foreground (under systemd as\n"
    "velmorapro.service, or from a terminal) and stops on SIGTERM or SIGINT. It takes no\n"
    "other options: the settings are in conf/SysInit.ini of the application directory\n"
    "($VELMORA_APP_DIR, else the folder above the program's bin/).\n"
    "\n"
    "exit codes:\n"
    "  0   stopped by SIGTERM or SIGINT\n"
    "  1   the database could not be reached at start and no cached configuration\n"
    "      exists (worth a restart), or a database table could not be created\n"
    "  78  a configuration it cannot start with: the log or settings directory, the\n"
    "      database client library, database credentials that are refused, or a\n"
    "      poller name ([Poller] Name=) that a running poller holds (not restarted by\n"
    "      the unit)\n";

// --help and --version print and end the program; any other argument is left alone, as the
// daemon has no options of its own. Returns the exit code, or -1 to go on.
int HandleInformationOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("VelmoraProService %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (const int rc = HandleInformationOptions(argc, argv); rc >= 0) {
        return rc;
    }
    ProgramHooks& hooks = Program();
    hooks.variant = ProgramVariant::Service;
    hooks.echoLogToStderr = true;

    if (const int rc = ServiceStartUpChecks(); rc != 0) {
        return rc;
    }

    // Block the stop signals before any thread exists, so every thread inherits the mask and
    // the main thread alone takes them, through a signalfd watched by its event loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Velmora Pro Service");

    // Creation: settings, the database (created when missing), then the engine start 3 s on.
    LoadSettings(ProgramVariant::Service);
    ZUVOzedovUzivara& db = Database();
    if (!db.OpenAtStart()) {
        // A server out of reach with a cache of an earlier run: monitoring starts from it,
        // results are spooled until the server answers. Otherwise the daemon ends.
        EngineCache cached;
        if (IsConfigurationError(db.LastConnectError()) ||
            !cached.LoadFile(MonitorEngine::CacheFilePath(false))) {
            WriteSystemLog("Please provide valid MySQL Username and Password.", LogInfo);
            // Refused credentials will be refused again: no restart loop for them. A server
            // that is not up yet is worth the service manager's restart.
            return IsConfigurationError(db.LastConnectError()) ? kExitConfiguration : 1;
        }
        db.SetParams(ZUVOzedovUzivara::ParamsFromSettings(false));
    }
    WriteSystemLog(std::string(msg::ApplicationStarts), LogInfo);
    auto engine = std::make_unique<MonitorEngine>(db, EngineHooks{});
    // The daemon's results are written from a thread of their own: the engine thread goes on
    // with the next results and the minute tick while the server commits.
    engine->Writer().SetThreaded(true);
    // This daemon among the pollers of the database: a name a running poller holds ends it.
    if (std::string refusal;
        engine->RegisterPoller(&refusal) == MonitorEngine::PollerJoin::Refused) {
        WriteSystemLog(refusal, LogError);
        return kExitConfiguration;
    }
    engine->TimerInit.start();
    // The HTTP endpoint, when [Metrics] Listen= is set.
    std::unique_ptr<MetricsEndpoint> metrics = StartMetricsEndpoint(engine->Metrics(), db.Params());

    WriteSystemLog(std::string(msg::WinServiceStarts), LogInfo);
    // Start-up is done: tell the service manager (the unit is Type=notify). Without systemd
    // there is no NOTIFY_SOCKET and this does nothing.
    sd_notify(0, "READY=1");

    const int sfd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    QSocketNotifier stopNotifier(sfd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [sfd] {
        signalfd_siginfo info;
        if (read(sfd, &info, sizeof info) > 0) {
            QCoreApplication::quit();
        }
    });

    // An error nobody caught is logged and the program carries on.
    for (;;) {
        try {
            app.exec();
            break;
        } catch (const std::exception& e) {
            WriteSystemLog(msg::LastResort(e.what()), LogError);
        } catch (...) {
            WriteSystemLog(msg::LastResort("Unknown error."), LogError);
        }
    }

    sd_notify(0, "STOPPING=1");
    WriteSystemLog(std::string(msg::WinServiceStops), LogInfo);
    // Destruction: the tick off, waiting checks canceled, the running ones finished and their
    // results stored, then the settings saved.
    engine->Shutdown(std::chrono::seconds(600));
    if (CheckConfDir()) {
        SaveSettings(ProgramVariant::Service);
    }
    metrics.reset(); // reads the engine's metrics: closed first
    engine.reset();
    close(sfd);
    if (CheckLogDir()) {
        WriteSystemLog(std::string(msg::ApplicationStops), LogInfo);
    }
    return 0;
}
