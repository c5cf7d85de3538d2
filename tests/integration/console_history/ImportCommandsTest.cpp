// The main window's import commands against the private MariaDB server: the file dialogs,
// questions and messages, the refresh of the main window, and nothing stored from a
// corrupted service.xml.
#include "ConsoleHistoryTest.h"

#include "console/FormOpeners.h"
#include "console/ImportRunner.h"

#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each test gets its own fixture object, so the TempDir holding the import files and the StubHost
// whose servicesChanged counter records main-window refreshes start fresh in every test.
class ImportCommandsTest : public ConsoleDbTest {
protected:
    // Reads the row count of the service table, which is how the tests check what an import
    // stored, for example 0 after a refused or corrupted file.
    long long Services() {
        return Database().Query("select count(*) as n from service")[0].GetInt("n");
    }
    // Writes the file under the fixture's temp directory and returns its full path, ready to be
    // queued as the next file dialog result.
    std::string File(const std::string& name, const std::string& text) {
        WriteFile(dir / name, text);
        return dir / name;
    }
    // Converts std::string paths and texts to QString for the dialog stubs.
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    TempDir dir;
    StubHost host;
};

TEST_F(ImportCommandsTest, CsvFileStoresItsLinesAndRefreshesTheMainWindow) {
    // The next file dialog returns this queued name, so the import reads this file without user
    // input.
    dialogs::QueueFileName(Q(File("services.csv", "1,7,5,Web,1,HTTP://10.0.0.9/Status,80,3,1,,,\r\n"
                                                  "1,1,1,nohost,7,,80,1,1,,,\n"
                                                  "3,0,5,Ssh,7,10.0.0.7,22,2,0,,,\n")));
    ImportServicesCsv(&host, nullptr);
    const DbResult rows = Database().Query("select ip, port, schedule_by, service from service order by id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Get("ip"), "10.0.0.9/status");
    EXPECT_EQ(rows[0].Get("service"), "URL");
    EXPECT_EQ(rows[1].Get("ip"), "10.0.0.7");
    // One refresh for the whole import, not one per stored line.
    EXPECT_EQ(host.servicesChanged, 1);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    EXPECT_EQ(dialogs::ShownMessages().front().kind, "information");
    // The line without a host is refused: the dialog counts it and gives its reason.
    EXPECT_EQ(dialogs::ShownMessages().front().text,
              "Import services from CSV file is done.\n2 services imported, 1 line skipped.\n"
              "line 2: no host (the sixth field is empty or missing)");
}

// A value holding a comma (the layout has no quoting) shifts every later field: such lines
// are skipped and named, never stored with their type, host and port taken from the wrong
// fields. Lines of eleven fields, with or without the comma after the eleventh, are stored.
TEST_F(ImportCommandsTest, CsvLinesWithTooManyFieldsAreSkippedAndNamed) {
    dialogs::QueueFileName(Q(File("services.csv",
        "1,7,5,Web,1,10.0.0.1,80,3,1,,,\n"                                       // 11 fields
        "1,7,5,Core router (backup, contact: network operations),2,10.0.0.2,0,3,1,,,\n"
        "3,0,5,db,14,10.0.0.3,3306,2,0,shop,\n"                                 // 10 commas
        "3,0,5,db,14,10.0.0.4,3306,2,0,shop,B,extra\n"                          // text after the 11th
        "3,0,5,wmi,15,10.0.0.5,0,2,0,root\\cimv2,a.exe,\n"                      // 11 fields
        "3,0,5,short,7,10.0.0.6,22\n")));                                        // short: as before
    ImportServicesCsv(&host, nullptr);
    const DbResult rows = Database().Query("select ip, service, title from service order by id");
    std::vector<std::string> hosts;
    for (const DbRow& r : rows) {
        hosts.push_back(r.Get("ip"));
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.5", "10.0.0.6"}));
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    EXPECT_EQ(dialogs::ShownMessages().front().text.toStdString(),
              "Import services from CSV file is done.\n4 services imported, 2 lines skipped.\n"
              "line 2: wrong field count (12 fields, at most 11; a comma inside a value?)\n"
              "line 4: wrong field count (12 fields, at most 11; a comma inside a value?)");
    // Besides the dialog, each skipped line is written to the log with its number and the reason.
    const std::string log = scope.LogText();
    EXPECT_NE(log.find("Import of line 2: not stored: wrong field count"), std::string::npos) << log;
}

// The import runs on its own thread: the progress dialog is drawn and counts up, and Cancel
// stops it between lines with what was stored kept and the count said.
TEST_F(ImportCommandsTest, CsvImportShowsProgressAndCancelStopsItWithACount) {
    std::string text;
    for (int i = 1; i <= 400; ++i) {
        text += "3,0,5,svc" + std::to_string(i) + ",7,10.1." + std::to_string(i / 250) + "." +
                std::to_string(i % 250) + ",22,2,0,,,\n";
    }
    dialogs::QueueFileName(Q(File("many.csv", text)));
    int steps = 0;
    int maxSeen = 0;
    // The hook is handed the progress dialog on each progress step. It captures locals by
    // reference, so it must be cleared before they go out of scope.
    SetImportProgressHook([&](QProgressDialog& d) {
        ++steps;
        maxSeen = std::max(maxSeen, d.value());
        if (steps == 2) {
            // The dialog as it counts up (its window stays drawn: the import runs off it).
            d.grab().save(QString::fromStdString(ScreenshotDir() + "/import-progress.png"));
        }
        // The wasCanceled check keeps later steps, which can arrive before the import thread
        // stops, from clicking again.
        if (d.value() >= 50 && !d.wasCanceled()) {
            // Takes the dialog's first QPushButton child as its Cancel button.
            d.findChild<QPushButton*>()->click(); // Cancel, as the user presses it
        }
    });
    ImportServicesCsv(&host, nullptr);
    // Clearing the hook here stops later imports from calling a lambda whose captured locals are
    // gone.
    SetImportProgressHook({});
    EXPECT_GE(steps, 2);
    const long long stored = Services();
    // Cancel takes effect between lines, so the count is somewhere between 50 and 399. It depends
    // on where the thread stopped, which is why the expected message is built from it.
    EXPECT_GE(stored, 50);
    EXPECT_LT(stored, 400);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    const std::string shown = dialogs::ShownMessages().front().text.toStdString();
    EXPECT_EQ(shown, "Import canceled after " + std::to_string(stored) + " of 400 lines: " +
                         std::to_string(stored) + " services imported, 0 lines skipped; the lines "
                         "after were not read.");
    // The rows stored before Cancel are kept, and the main window is still refreshed once.
    EXPECT_EQ(host.servicesChanged, 1);
}

TEST_F(ImportCommandsTest, CsvCanceledOrUnreadable) {
    // An empty file name is what a canceled file dialog returns: no message and no import.
    dialogs::QueueFileName("");
    ImportServicesCsv(&host, nullptr);
    EXPECT_TRUE(dialogs::ShownMessages().empty());

    // This path does not exist, so the read fails with ERR00507, shown as an error and also
    // logged, with nothing stored or refreshed.
    dialogs::QueueFileName(Q(dir / "missing.csv"));
    ImportServicesCsv(&host, nullptr);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    EXPECT_EQ(dialogs::ShownMessages().front().kind, "error");
    EXPECT_EQ(dialogs::ShownMessages().front().text,
              "ERR00507 : Cannot import csv file, please see help menu for proper format.");
    EXPECT_NE(scope.LogText().find("ERR00507 : Cannot import csv file"), std::string::npos);
    EXPECT_EQ(host.servicesChanged, 0);
    EXPECT_EQ(Services(), 0);
}

// The second service's wmi_share_folder element holds C:\Data once the C escapes are read.
const char* const kServiceXml =
    "<?xml version=\"1.0\"?><services>"
    "<service><service>TCP</service><ip>10.0.0.5</ip><port>22</port><title>ssh</title><status>Start</status>"
    "<schedule_by>Minutely</schedule_by><schedule_hour>00</schedule_hour><schedule_minute>05</schedule_minute>"
    "</service>"
    "<service><service>WMI Share Folder</service><ip>fs1</ip><port>0</port><title>share</title>"
    "<wmi_share_folder>C:\\Data</wmi_share_folder><status>Stop</status></service>"
    "</services>";

TEST_F(ImportCommandsTest, ServiceXmlStoresEveryServiceAndRefreshesTheMainWindow) {
    dialogs::QueueFileName(Q(File("service.xml", kServiceXml)));
    ImportServicesXml(&host, nullptr);
    const DbResult rows = Database().Query("select ip, service, wmi_process_name from service order by id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Get("ip"), "10.0.0.5");
    // The share folder of a WMI Share Folder service lands in the wmi_process_name column.
    EXPECT_EQ(rows[1].Get("wmi_process_name"), "C:\\Data");
    EXPECT_EQ(host.servicesChanged, 1);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    EXPECT_EQ(dialogs::ShownMessages().front().text,
              "Import services from service.xml file is done.\n2 services imported, 0 records skipped.");
}

// The file is refused as a whole: the complete first service element is not stored either.
TEST_F(ImportCommandsTest, CorruptedServiceXmlStoresNothing) {
    // The first service element is whole; the document breaks off in the second.
    dialogs::QueueFileName(Q(File("service.xml", "<services><service><service>TCP</service><ip>a</ip>"
                                                 "<port>1</port></service><service><ip>b</ip>")));
    ImportServicesXml(&host, nullptr);
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    const std::string shown = dialogs::ShownMessages().front().text.toStdString();
    const std::string prefix = "ERR00601 : The service.xml file is corrupted. : ";
    EXPECT_EQ(dialogs::ShownMessages().front().kind, "error");
    // rfind with position 0 matches only at the start, so this checks that the shown text begins
    // with the prefix.
    ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown;
    EXPECT_GT(shown.size(), prefix.size());  // the parser's message
    const std::string log = scope.LogText();
    EXPECT_NE(log.find("ERR00601 : The service.xml file is corrupted."), std::string::npos);
    // The log has the error text but never the prefix with the parser's detail, so that detail
    // appears only in the dialog.
    EXPECT_EQ(log.find(prefix), std::string::npos);
    EXPECT_EQ(Services(), 0);
    EXPECT_EQ(host.servicesChanged, 0);
}

// After a canceled first dialog: No ends the import with only the question. Yes with a path that
// is still missing ends in an error without asking a third time. Yes with a good file stores both
// services.
TEST_F(ImportCommandsTest, MissingServiceXmlAsksAgainOnce) {
    // The "none" directory is never created, so this path is always missing.
    const QString missing = Q(dir / "none/service.xml");
    struct Case {
        QMessageBox::StandardButton answer;
        QString second;
        std::vector<std::pair<const char*, const char*>> shown;
        long long stored;
    } cases[] = {
        {QMessageBox::No, {}, {{"question", "Cannot find service.xml file, provide the path again?"}}, 0},
        {QMessageBox::Yes, missing,
         {{"question", "Cannot find service.xml file, provide the path again?"},
          {"error", "Cannot find service.xml file."}}, 0},
        {QMessageBox::Yes, Q(File("service.xml", kServiceXml)),
         {{"question", "Cannot find service.xml file, provide the path again?"},
          {"information", "Import services from service.xml file is done.\n2 services imported, "
                          "0 records skipped."}}, 2},
    };
    for (const Case& c : cases) {
        // Only the shown messages are cleared. The table is not, but only the last case stores
        // rows, so the stored counts stay exact.
        dialogs::ClearShown();
        // Queued in the order the import uses them: first file dialog, the question, then the
        // second file dialog.
        dialogs::QueueFileName("");  // the first dialog canceled
        dialogs::QueueAnswer(c.answer);
        if (c.answer == QMessageBox::Yes) {
            dialogs::QueueFileName(c.second);
        }
        ImportServicesXml(&host, nullptr);
        ASSERT_EQ(dialogs::ShownMessages().size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(dialogs::ShownMessages()[i].kind, c.shown[i].first);
            EXPECT_EQ(dialogs::ShownMessages()[i].text, c.shown[i].second);
        }
        EXPECT_EQ(Services(), c.stored);
    }
    // Counted over all three cases: only the successful one refreshes the main window.
    EXPECT_EQ(host.servicesChanged, 1);
}

} // namespace
