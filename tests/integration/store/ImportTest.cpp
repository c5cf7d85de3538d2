// Importing services from CSV and service.xml files into the real server.
#include "StoreDbTest.h"

#include "store/Import.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Each test gets a ZUVOzedovUzivara connection opened with OpenAtStart before it imports through
// it.
class ImportTest : public StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        ASSERT_TRUE(db.OpenAtStart());
    }
    // Fetches the one service row with exactly this title. A missing or duplicated title fails the
    // test, and when none is found an empty DbRow comes back so the checks after it still run.
    DbRow ByTitle(const std::string& title) {
        const DbResult r = db.Query("select * from service where title=" + db.Quote(title));
        EXPECT_EQ(r.size(), 1u) << title;
        return r.empty() ? DbRow() : r[0];
    }
    ZUVOzedovUzivara db;
};

TEST_F(ImportTest, CsvRecordsAndTheirEdgeCases) {
    const std::string csv =
        "1,7,5,Web,1,HTTP://10.0.0.9/Status,80,3,1,,,\r\n"
        "1,30,x,Clamped,3,h2,22,1,1,,,\n"
        "1,1,1,NoHost,3,,22,1,1,,,\r"
        "Method,Hour,Minute,Title,Type,Host,Port,Threshold,Keep,A,B,\r\n"
        "1,1,1,Disk,16,srv,0,1,1,5,,\n"
        "1,1,1,Share,17,srv,0,1,1,,C:\\Data\\share,\n"
        "1,1,1,Short,3,h\n"
        "1,1,1," + std::string(101, 't') + ",3,h,1,1,1,,,\n"
        "1,1,1,NoB,15,srv,0,1,1,root\\CIMV2,a.exe\n"
        "\n"
        "\x01\xff\xfe,\x02,\x03,\x04,\x05,\xff\xfe\x80,\x06,\n"
        "3,7,75,Last,13,TelnetHost,23,2,0,,,";
    TempDir dir;
    WriteFile(dir / "services.csv", csv);
    const ImportOutcome out = ImportCsvFile(dir / "services.csv", db);
    EXPECT_FALSE(out.failed) << out.error;
    EXPECT_EQ(out.stored, 7);
    EXPECT_EQ(out.skipped, 5);
    ASSERT_EQ(out.notes.size(), 5u);
    EXPECT_EQ(out.notes[0], "line 3: no host (the sixth field is empty or missing)");
    // The over-long title gets past the importer and is refused by the server. Such database
    // refusals are the ones logged as ERR00508, two in this file.
    EXPECT_TRUE(out.notes[2].starts_with("line 8: refused by the database: Data too long")) << out.notes[2];
    EXPECT_TRUE(out.notes[4].starts_with("line 11: refused by the database:")) << out.notes[4];

    const DbRow web = ByTitle("Web");
    // Type 1 becomes URL, the host loses its scheme and is lowercased, and the eighth field goes
    // to no_of_cons_alarm.
    EXPECT_EQ(web.Get("service"), "URL");
    EXPECT_EQ(web.Get("schedule_by"), "Daily");
    EXPECT_EQ(web.Get("schedule_hour"), "07");
    EXPECT_EQ(web.Get("schedule_minute"), "05");
    EXPECT_EQ(web.Get("ip"), "10.0.0.9/status");
    EXPECT_EQ(web.GetInt("port"), 80);
    EXPECT_EQ(web.GetInt("no_of_cons_alarm"), 3);
    EXPECT_EQ(web.Get("url_accept"), "text/html, */*");
    const DbRow clamped = ByTitle("Clamped");
    // Hour 30 is clamped to 23, and the non-numeric minute x gives 00.
    EXPECT_EQ(clamped.Get("schedule_hour"), "23");
    EXPECT_EQ(clamped.Get("schedule_minute"), "00");
    const DbRow header = ByTitle("Title");
    // Where the header row has words in place of numbers, the defaults apply: type URL, a Minutely
    // schedule, port 0 and threshold 1. Its host is only lowercased.
    EXPECT_EQ(header.Get("service"), "URL");
    EXPECT_EQ(header.Get("schedule_by"), "Minutely");
    EXPECT_EQ(header.Get("ip"), "host");
    EXPECT_EQ(header.GetInt("port"), 0);
    EXPECT_EQ(header.GetInt("no_of_cons_alarm"), 1);
    EXPECT_EQ(ByTitle("Disk").GetInt("wmi_freespace"), 107374182);
    // For type 17, field B is stored in wmi_process_name.
    EXPECT_EQ(ByTitle("Share").Get("wmi_process_name"), "C:\\Data\\share");
    const DbRow noB = ByTitle("NoB");
    // For type 15, field A goes to wmi_namespace and field B is not kept.
    EXPECT_EQ(noB.Get("wmi_namespace"), "root\\CIMV2");
    EXPECT_EQ(noB.Get("wmi_process_name"), "");
    const DbRow last = ByTitle("Last");
    // The last record has no line end and is still read. Minute 75 is clamped to 59, and a ninth
    // field of 0 gives alarm_email n.
    EXPECT_EQ(last.Get("service"), "Telnet");
    EXPECT_EQ(last.Get("schedule_minute"), "59");
    EXPECT_EQ(last.Get("alarm_email"), "n");
    // Importing creates no contact rows.
    EXPECT_EQ(db.Query("select count(*) as n from service_contact_person")[0].GetInt("n"), 0);

    const std::string log = scope.LogText();
    EXPECT_EQ(CountLines(log, "ERR00508"), 2) << log;
}

TEST_F(ImportTest, ByteOrderMarkOtherEncodingsAndEmptyServiceElements) {
    TempDir dir;
    // A byte-order mark is no part of the first field: the first record stays "Daily".
    WriteFile(dir / "bom.csv", "\xEF\xBB\xBF" "1,7,5,Bom,3,bomhost,22,1,1,,,\r\n");
    ImportOutcome out = ImportCsvFile(dir / "bom.csv", db);
    EXPECT_EQ(out.stored, 1);
    EXPECT_EQ(ByTitle("Bom").Get("schedule_by"), "Daily");
    EXPECT_EQ(ByTitle("Bom").Get("schedule_hour"), "07");

    // A file saved as Windows-1252: its record is refused, counted and explained.
    WriteFile(dir / "cp1252.csv", "1,7,5,Caf\xE9,3,h1252,22,1,1,,,\r\n1,7,5,Plain,3,h2,22,1,1,,,\r\n");
    out = ImportCsvFile(dir / "cp1252.csv", db);
    EXPECT_EQ(out.stored, 1);
    EXPECT_EQ(out.skipped, 1);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_TRUE(out.notes[0].starts_with("line 1: refused by the database: ")) << out.notes[0];
    EXPECT_TRUE(out.notes[0].ends_with(" (the line is not UTF-8 text)")) << out.notes[0];
    // The summary only counts the refused records and does not list them.
    EXPECT_EQ(ImportSummary(out),
              "1 service(s) stored, 1 record(s) refused; the reason of each is in the system log.");

    // Empty elements are no services; the reason of each refusal is in the system log.
    WriteFile(dir / "service.xml", "<services><s/><s><service></service><ip>x</ip></s>"
                                   "<s><service>TCP</service><ip> </ip></s>"
                                   "<s><service>TCP</service><ip>real</ip><title>Real</title></s>"
                                   "</services>");
    out = ImportServiceXmlFile(dir / "service.xml", db);
    EXPECT_EQ(out.stored, 1);
    EXPECT_EQ(out.skipped, 3);
    // Each of the first three elements lacks a usable service or ip; an ip of a single space
    // counts as none.
    EXPECT_EQ(out.notes,
              (std::vector<std::string>{"service 1: no type or no host (the service and ip elements)",
                                        "service 2: no type or no host (the service and ip elements)",
                                        "service 3: no type or no host (the service and ip elements)"}));
    EXPECT_EQ(ByTitle("Real").Get("ip"), "real");
    // No partly filled row from the refused elements reaches the table.
    EXPECT_EQ(db.Query("select count(*) as n from service where ip='' or ip=' ' or service=''")[0]
                  .GetInt("n"),
              0);
    const std::string log = scope.LogText();
    // Each XML element that is skipped is logged as a warning, one line per element.
    EXPECT_EQ(CountLines(log, "Import of service "), 3) << log;
    EXPECT_NE(log.find("[WARMING] Import of service 2: not stored: no type or no host"),
              std::string::npos)
        << log;
    EXPECT_EQ(CountLines(log, "[ERROR] ERR00508 : "), 1) << log; // the Windows-1252 line
}

TEST_F(ImportTest, CsvFileThatCannotBeReadEndsTheImport) {
    TempDir dir;
    // A row stored before the failing imports; the final count shows that a failed file removes
    // nothing.
    ASSERT_TRUE(InsertImportedService({"1", "1", "1", "Kept", "3", "h", "1", "1", "1", "", ""}, nullptr, db));
    // A missing path and a directory both fail to be read as a file and end the import with
    // ERR00507, logged once each.
    for (const std::string& path : {dir / "missing.csv", dir.path()}) {
        const ImportOutcome out = ImportCsvFile(path, db);
        EXPECT_TRUE(out.failed) << path;
        EXPECT_TRUE(out.error.starts_with("ERR00507 : Cannot import csv file, please see help menu for proper "
                                          "format."))
            << out.error;
    }
    EXPECT_EQ(CountLines(scope.LogText(), "[ERROR] ERR00507 : Cannot import csv file"), 2);
    EXPECT_EQ(db.Query("select count(*) as n from service")[0].GetInt("n"), 1);
}

TEST_F(ImportTest, ServiceXmlRecords) {
    // Four items: the third has a three-digit hour that the server refuses (logged as ERR00510),
    // and the other three are stored. The comment node is passed over.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<services>
  <!-- exported by the lighter edition -->
  <service_item>
    <service>WMI Share Folder</service><ip>FileSrv</ip><port>0</port><title>Share</title>
    <wmi_share_folder>C:\Data</wmi_share_folder><wmi_process_name>x.exe</wmi_process_name>
    <schedule_by>Hourly</schedule_by><schedule_hour>00</schedule_hour><schedule_minute>15</schedule_minute>
    <no_of_cons_alarm>2</no_of_cons_alarm><status>Start</status><ssl_enable>n</ssl_enable>
  </service_item>
  <service_item>
    <service>TCP</service><ip>db.example.org</ip><port>not-a-number</port><title>Quote "and" \slash</title>
    <timeout>2500</timeout><wmi_freespace>21474836480</wmi_freespace><wmi_namespace>root\CIMV2</wmi_namespace>
    <schedule_by>Daily</schedule_by><schedule_hour>06</schedule_hour><schedule_minute>30</schedule_minute>
    <status>Stop</status>
  </service_item>
  <service_item>
    <service>TCP</service><ip>h</ip><title>Too long hour</title><schedule_hour>123</schedule_hour>
  </service_item>
  <service_item>
    <service>WMI Process</service><ip>srv</ip><title>Proc</title><wmi_process_name>a.exe</wmi_process_name>
    <wmi_share_folder>ignored</wmi_share_folder>
  </service_item>
</services>
)";
    TempDir dir;
    WriteFile(dir / "service.xml", xml);
    const ImportOutcome out = ImportServiceXmlFile(dir / "service.xml", db);
    EXPECT_FALSE(out.failed) << out.error;
    EXPECT_EQ(out.stored, 3);
    EXPECT_EQ(out.skipped, 1);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_TRUE(out.notes[0].starts_with("service 3: refused by the database:")) << out.notes[0];
    EXPECT_NE(scope.LogText().find("[ERROR] ERR00510 : Cannot save import service.xml. : "), std::string::npos);

    const DbRow share = ByTitle("Share");
    EXPECT_EQ(share.Get("service"), "WMI Share Folder");
    // For WMI Share Folder, the share path is what lands in wmi_process_name, and the item's own
    // wmi_process_name is dropped.
    EXPECT_EQ(share.Get("wmi_process_name"), "C:\\Data");
    EXPECT_EQ(share.Get("schedule_minute"), "15");
    EXPECT_EQ(share.GetInt("no_of_cons_alarm"), 2);
    EXPECT_EQ(share.Get("ssl_enable"), "n");
    // Columns the XML lacks take defaults such as Kernel and public.
    EXPECT_EQ(share.Get("alarm_syslog_facility"), "Kernel");
    EXPECT_EQ(share.Get("alarm_snmp_trap_community"), "public");
    const DbRow tcp = ByTitle("Quote \"and\" \\slash");
    // A non-numeric port becomes 0, while a free-space value above 32 bits is kept whole. The
    // title's quotes and backslash are stored as written.
    EXPECT_EQ(tcp.GetInt("port"), 0);
    EXPECT_EQ(tcp.GetInt("timeout"), 2500);
    EXPECT_EQ(tcp.GetInt("wmi_freespace"), 21474836480);
    EXPECT_EQ(tcp.Get("wmi_namespace"), "root\\CIMV2");
    EXPECT_EQ(tcp.Get("wmi_process_name"), "");
    EXPECT_EQ(tcp.Get("ssl_enable"), "");  // missing element: empty
    // status is taken from its element, while service_status is Unknown.
    EXPECT_EQ(tcp.Get("status"), "Stop");
    EXPECT_EQ(tcp.Get("service_status"), "Unknown");
    // For WMI Process, the process name is kept and the share folder is ignored.
    EXPECT_EQ(ByTitle("Proc").Get("wmi_process_name"), "a.exe");
}

TEST_F(ImportTest, ServiceXmlMissingOrCorrupt) {
    TempDir dir;
    // A missing service.xml fails with a bare message that carries no error code.
    ImportOutcome out = ImportServiceXmlFile(dir / "service.xml", db);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.error, "Cannot find service.xml file.");

    // service_item is never closed, so parsing fails. The outcome's error carries the parser's
    // detail after ERR00601, while the log line ends before that detail.
    WriteFile(dir / "service.xml", "<services><service_item><service>TCP</service></services>");
    out = ImportServiceXmlFile(dir / "service.xml", db);
    EXPECT_TRUE(out.failed);
    EXPECT_TRUE(out.error.starts_with("ERR00601 : The service.xml file is corrupted. : ")) << out.error;
    EXPECT_NE(scope.LogText().find("[ERROR] ERR00601 : The service.xml file is corrupted.\r\n"), std::string::npos)
        << scope.LogText();
    // Nothing from the corrupt file is stored, not even the item read before the error.
    EXPECT_EQ(db.Query("select count(*) as n from service")[0].GetInt("n"), 0);
}

} // namespace
