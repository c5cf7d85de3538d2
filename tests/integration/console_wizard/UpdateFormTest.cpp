// The update form against the private MariaDB server: the service list, loading a service
// into the shared pages, Apply keeping the alarm state, a type change, contacts from groups,
// Delete, the no-service cases and a refused update.
#include "WizardTestSupport.h"

#include "console/TDependsOnBox.h"
#include "console/TFormUpdateScheduling.h"

#include "store/ServiceParents.h"
#include "store/ServiceRecords.h"
#include "store/ValueTables.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QLineEdit>
#include <QShowEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include "console/ConsoleHost.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class UpdateFormTest : public ConsoleDbTest {
protected:
    void SetUp() override {
        ConsoleDbTest::SetUp();
        // The form is built here but not shown; a bare show() lists the services without loading
        // one, and only OpenFor or LoadService with an id fills the pages with a stored service.
        form = std::make_unique<TFormUpdateScheduling>(nullptr);
        // The pointer points into the form, so it is valid only while that form lives; a test that
        // builds a new form must fetch the pages again, as the host test does.
        pages = form->Pages();
    }
    void TearDown() override {
        // The form is destroyed first, so the base fixture's teardown runs with no form or widget
        // of this test left alive.
        form.reset();
        ConsoleDbTest::TearDown();
    }
    // A stored service with every column at its import default and the given values.
    long long AddService(const std::vector<std::pair<std::string, std::string>>& values) {
        ServiceRow row = ImportedServiceRow({"2", "0", "05", "t", "3", "127.0.0.1", "25", "1",
                                             "1", "", ""});
        // Each pair names a column and its text, and is applied after the defaults, so it replaces
        // the default for that column.
        for (const auto& [c, v] : values) {
            row.Set(c, v);
        }
        // A failed insert is reported without stopping the test; the id returned below is then
        // that of whatever row already had the highest id.
        EXPECT_TRUE(InsertServiceRow(row));
        // The new row's id is taken as the highest id in the table, which holds only while ids
        // grow with each insert.
        return MaxId("service");
    }
    // Searches the list's top-level lines for the one whose first column is the id; it returns
    // nullptr when no line matches, which the deleted-service test relies on to see that a line
    // was dropped.
    QTreeWidgetItem* ListLine(long long id) {
        QTreeWidget* list = form->ServiceList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            // toLongLong yields 0 for text that is not a number, so such a line never matches a
            // stored id.
            if (list->topLevelItem(i)->text(0).toLongLong() == id) {
                return list->topLevelItem(i);
            }
        }
        return nullptr;
    }
    // Loads the service, then shows the form and lets pending events run, so whatever the show
    // triggers has happened before the test reads any widget.
    void Open(long long id) {
        form->OpenFor(id);
        form->show();
        QApplication::processEvents();
    }

    std::unique_ptr<TFormUpdateScheduling> form;
    TServiceEditPages* pages = nullptr;
};

} // namespace

// Columns as checked here: 1 title, 2 type, 3 host or target, 4 port, 5 schedule, 6 consecutive
// alarm count, 7 the alarm methods joined by "/", 8 the start/stop status.
TEST_F(UpdateFormTest, ListShowsEachServiceLine) {
    const long long tcp = AddService({{"title", "mail"}, {"alarm_email", "y"}, {"alarm_syslog", "y"},
                                      {"alarm_snpp", "y"}, {"no_of_cons_alarm", "4"}});
    const long long url = AddService({{"service", "URL"}, {"ip", "http://web.example/x"},
                                      {"port", "0"}, {"schedule_by", "Daily"},
                                      {"schedule_hour", "07"}, {"schedule_minute", "30"}});
    const long long hd = AddService({{"service", "WMI HD Freespace"}, {"ip", "pc1"},
                                     {"wmi_freespace", "5"}, {"schedule_by", "Minutely"},
                                     {"schedule_minute", "15"}, {"status", "Stop"}});
    const long long proc = AddService({{"service", "WMI Process"}, {"ip", "pc2"},
                                       {"wmi_process_name", "a.exe,b.exe"}});
    // show() with no id fills the list but loads no service.
    form->show();
    QTreeWidgetItem* l = ListLine(tcp);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(1), "mail");
    EXPECT_EQ(l->text(2), "TCP");
    EXPECT_EQ(l->text(3), "127.0.0.1");
    EXPECT_EQ(l->text(4), "25");
    EXPECT_EQ(l->text(5), "Hourly on 05 min");
    EXPECT_EQ(l->text(6), "4");
    EXPECT_EQ(l->text(7), "Email/SysLog/SNPP");
    EXPECT_EQ(l->text(8), "Start");
    // The URL's scheme is left out of the host column, and a port of 0 shows as "---".
    EXPECT_EQ(ListLine(url)->text(3), "web.example/x");
    EXPECT_EQ(ListLine(url)->text(4), "---");
    EXPECT_EQ(ListLine(url)->text(5), "Daily on 07:30");
    // For the WMI types the host column joins the computer and the type's own value: the stored
    // freespace "5" shows as "Freespace <= 50G", a process list as typed.
    EXPECT_EQ(ListLine(hd)->text(3), "pc1 : Freespace <= 50G");
    // A Minutely schedule shows as "every N min", Hourly as "Hourly on MM min" and Daily as "Daily
    // on HH:MM".
    EXPECT_EQ(ListLine(hd)->text(5), "every 15 min");
    EXPECT_EQ(ListLine(hd)->text(8), "Stop");
    EXPECT_EQ(ListLine(proc)->text(3), "pc2 : a.exe,b.exe");
    // With no alarm column overridden, the methods column is empty.
    EXPECT_EQ(ListLine(proc)->text(7), "");
}

TEST_F(UpdateFormTest, LoadingFillsThePagesAndApplyKeepsTheAlarmState) {
    const long long ann = AddPerson("Ann");
    const long long bob = AddPerson("Bob");
    AddGroup("Ops", {ann, bob});
    const long long id = AddService(
        {{"service", "URL"}, {"ip", "web.example/x"}, {"port", "0"}, {"url_method", "Put"},
         {"username", "u\"1"}, {"proxy_ip", "proxy"}, {"proxy_port", "3128"},
         {"alarm_email", "y"}, {"alarm_snmp", "y"}, {"alarm_snmp_version", "3"},
         {"alarm_snmp_trap_username", "snmpuser"}, {"current_no_of_cons_alarm", "3"},
         {"reset_to_zero", "5"}, {"ssl_enable", "y"}, {"ssl_method", "2"}, {"ssl_peer", "y"}});
    // service_status is set outside AddService so the Apply below can show that it is kept as
    // stored rather than reset.
    Database().Execute("update service set service_status=\"Failed\" where id=" + std::to_string(id));
    Database().Execute("insert into service_url_detail (service_id, fieldname, fieldvalue) values (" +
                       std::to_string(id) + ", \"a\", \"1\")");
    // Contacts stored from the group: the members load ticked, the group does not.
    Database().Execute("insert into service_contact_person values (" + std::to_string(id) + "," +
                       std::to_string(ann) + "),(" + std::to_string(id) + "," +
                       std::to_string(bob) + ")");
    Open(id);
    EXPECT_EQ(form->LoadedId(), id);
    // Loading leaves the status line at the selection hint; it changes only after Apply or Delete.
    EXPECT_EQ(form->StatusText(),
              "Please select any service for update or delete by double click on below records.");
    EXPECT_EQ(pages->ServiceType(), "URL");
    // The stored port 0 loads as an empty field, not as "0".
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages->Frame("URL")->FieldWidget("port"))->text(), "");
    // With a username and a proxy stored, the Authentication and proxy boxes load ticked, and the
    // post-field area is enabled with the one stored row.
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "FrameURL_Authentication")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "FrameURL_UseProxy")->isChecked());
    EXPECT_TRUE(Child<QWidget>(form.get(), "FrameURL_PostFields")->isEnabled());
    EXPECT_EQ(Child<QListWidget>(form.get(), "FrameURL_PostList")->count(), 1);
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "CheckEnableSSL")->isChecked());
    // The SSL method loads by position in its list: the stored "2" selects index 2.
    EXPECT_EQ(Child<QComboBox>(form.get(), "ComboSSLMethod")->currentIndex(), 2);
    // With SNMP version 3 the trap user name loads into the community combo, which serves both.
    EXPECT_EQ(Child<QComboBox>(form.get(), "ComboSNMPVersion")->currentText(), "3");
    EXPECT_EQ(Child<QComboBox>(form.get(), "ComboSNMPCommunity")->currentText(), "snmpuser");
    EXPECT_TRUE(ContactTicked(pages, "Ann"));
    EXPECT_TRUE(ContactTicked(pages, "Bob"));
    EXPECT_FALSE(ContactTicked(pages, "Ops"));
    // Right after loading Apply is disabled; it is enabled only once a field is entered or edited.
    EXPECT_FALSE(form->ApplyButton()->isEnabled());
    form->Tabs()->setCurrentIndex(TFormUpdateScheduling::PageService);
    Screenshot(form.get(), "update_form_loaded");

    // Entering a field enables Apply.
    QApplication::setActiveWindow(form.get());
    // The form is made the active window first so setFocus delivers a focus-in event; entering the
    // field is enough to enable Apply.
    Child<QLineEdit>(form.get(), "FrameURL_url_referer")->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(form->ApplyButton()->isEnabled());
    // Apply is switched off again so the next steps show that typing in a field enables it on its
    // own.
    form->ApplyButton()->setEnabled(false);
    auto* title = Child<QLineEdit>(form.get(), "EditTitle");
    title->setFocus();
    QTest::keyClicks(title, "x");
    // The title holds a double quote, a backslash and a non-ASCII letter, to show the text is
    // stored without any escaping left in it.
    title->setText(QString::fromUtf8("new \"title\" \\ ü"));
    EXPECT_TRUE(form->ApplyButton()->isEnabled());
    SetField(pages, "URL", "port", "8080");
    // Unticking Bob, who loaded ticked through the stored rows, leaves one contact row after
    // Apply.
    TickContact(pages, "Bob", false);
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(form->StatusText(), "The service has been updated.");
    EXPECT_FALSE(form->ApplyButton()->isEnabled());
    EXPECT_EQ(ServiceValue(id, "title"), "new \"title\" \\ ü");
    EXPECT_EQ(ServiceValue(id, "port"), "8080");
    // Apply keeps the consecutive-alarm counter and the service status as stored, while
    // reset_to_zero goes from 5 to 0.
    EXPECT_EQ(ServiceValue(id, "current_no_of_cons_alarm"), "3");
    EXPECT_EQ(ServiceValue(id, "service_status"), "Failed");
    EXPECT_EQ(ServiceValue(id, "reset_to_zero"), "0");
    // The stored username, with its quote, is written back unchanged.
    EXPECT_EQ(ServiceValue(id, "username"), "u\"1");
    EXPECT_EQ(ServiceValue(id, "alarm_snmp_trap_username"), "snmpuser");
    EXPECT_EQ(ServiceValue(id, "ssl_peer"), "y");
    // The stored post-field row is kept through the update.
    EXPECT_EQ(Count("service_url_detail where service_id=" + std::to_string(id)), 1);
    EXPECT_EQ(Count("service_contact_person where service_id=" + std::to_string(id)), 1);
}

TEST_F(UpdateFormTest, ATypeChangeFromUrlToTcpKeepsTheUrlColumns) {
    const long long id = AddService({{"service", "URL"}, {"ip", "web.example"}, {"port", "80"},
                                     {"url_cookie", "c=1"}, {"url_method", "Post"},
                                     {"proxy_ip", "p"}, {"proxy_port", "8"}});
    Database().Execute("insert into service_url_detail (service_id, fieldname, fieldvalue) values (" +
                       std::to_string(id) + ", \"a\", \"1\")");
    Open(id);
    // Switching the type of a loaded service: Apply then writes what the TCP page holds.
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "127.0.0.2");
    SetField(pages, "TCP", "port", "25");
    // The C++ literal holds backslash characters, not a line break, so the command passes the
    // line-break check and is stored exactly as typed.
    SetField(pages, "TCP", "command", "QUIT\\r\\n \"q\"");
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(ServiceValue(id, "service"), "TCP");
    EXPECT_EQ(ServiceValue(id, "ip"), "127.0.0.2");
    EXPECT_EQ(ServiceValue(id, "command"), "QUIT\\r\\n \"q\"");
    // A type change leaves the URL-only columns and the post-field rows as they were; only the new
    // type's fields are written.
    EXPECT_EQ(ServiceValue(id, "url_cookie"), "c=1");
    EXPECT_EQ(ServiceValue(id, "url_method"), "Post");
    EXPECT_EQ(ServiceValue(id, "proxy_ip"), "p");
    EXPECT_EQ(ServiceValue(id, "proxy_port"), "8");
    EXPECT_EQ(Count("service_url_detail where service_id=" + std::to_string(id)), 1);
}

TEST_F(UpdateFormTest, ValidationAndTheFreeSpaceLookup) {
    const long long hd = AddService({{"service", "WMI HD Freespace"}, {"ip", "pc"},
                                     {"wmi_namespace", "root\\CIMV2"}, {"wmi_freespace", "5"},
                                     {"wmi_specified_drive", "2"}});
    Open(hd);
    // The stored freespace "5" loads as "<= 50G" and the drive "2" as "D Drive only".
    EXPECT_EQ(Child<QComboBox>(form.get(), "FrameWMIHDFreespace_wmi_freespace")->currentText(),
              "<= 50G");
    EXPECT_EQ(Child<QComboBox>(form.get(), "FrameWMIHDFreespace_wmi_specified_drive")->currentText(),
              "D Drive only");
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages->Frame("WMI HD Freespace")->FieldWidget("wmi_namespace"))
                  ->text(),
              "root\\CIMV2");
    // A size chosen in the form is written as a byte count: 2 G = 2 × 1024 × 1024 × 1024 =
    // 2147483648.
    Child<QComboBox>(form.get(), "FrameWMIHDFreespace_wmi_freespace")->setCurrentText("<= 2G");
    form->TntButtonApplyClick();
    EXPECT_EQ(ServiceValue(hd, "wmi_freespace"), "2147483648");
    // The namespace's backslash is stored unchanged.
    EXPECT_EQ(ServiceValue(hd, "wmi_namespace"), "root\\CIMV2");

    // A refused field stops Apply on its page; nothing is written.
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "h");
    SetField(pages, "TCP", "port", "");
    // Starting from the alarm page shows that a refusal moves the tabs to the page of the refused
    // field.
    form->Tabs()->setCurrentIndex(TFormUpdateScheduling::PageAlarm);
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "TCP Port is invalid integer, zero or empty.");
    EXPECT_EQ(form->Tabs()->currentIndex(), TFormUpdateScheduling::PageService);
    // Nothing was written: the stored type is still the WMI one.
    EXPECT_EQ(ServiceValue(hd, "service"), "WMI HD Freespace");
    SetField(pages, "TCP", "port", "1");
    // A failure e-mail alarm with no contact ticked is refused, and the tabs move to the contact
    // page.
    Child<QCheckBox>(form.get(), "CheckFailureEmail")->setChecked(true);
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "Please select contact(s) for the alarming method(s).");
    EXPECT_EQ(form->Tabs()->currentIndex(), TFormUpdateScheduling::PageContact);
}

// The update form refuses a header value with a line break like the wizard, and says for a
// stored service whether its server's certificate is verified.
TEST_F(UpdateFormTest, LineBreaksAreRefusedAndTheTlsNoteShowsTheStoredChoice) {
    const long long id = AddService({{"service", "URL"}, {"ip", "web.example/"}, {"port", "443"},
                                     {"url_user_agent", "Mozilla/3.0"}, {"ssl_enable", "y"}, {"ssl_peer", "y"}});
    Open(id);
    auto* note = Child<QLabel>(form.get(), "LabelSSLVerifyNote");
    // A stored service with SSL and peer verification on shows the note as verified.
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "The server's certificate will be verified.");
    Child<QCheckBox>(form.get(), "CheckSSLPeer")->setChecked(false);
    // The note follows the peer box at once, before any Apply.
    EXPECT_EQ(note->text(), "The server's certificate will not be verified (Verify Peer on the Verify Mode tab is off).");

    // The CR LF in the user agent is refused by Apply.
    SetField(pages, "URL", "url_user_agent", "UA\r\nX-Injected: 1");
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "URL User Agent must not contain a line break or NUL character.");
    // The refused Apply writes neither the user agent nor the peer box unticked before it.
    EXPECT_EQ(ServiceValue(id, "url_user_agent"), "Mozilla/3.0");
    EXPECT_EQ(ServiceValue(id, "ssl_peer"), "y");
}

// A stored WMI service keeps its own choice of verification through the update form.
TEST_F(UpdateFormTest, WmiVerificationShowsAndKeepsTheStoredChoice) {
    const long long id = AddService({{"service", "WMI Process"}, {"ip", "https://pc7:5986/wsman"}, {"port", "0"},
                                     {"wmi_namespace", "root\\CIMV2"}, {"wmi_process_name", "a.exe"},
                                     {"ssl_peer", "n"}});
    Open(id);
    auto* verify = Child<QCheckBox>(form.get(), "FrameWMIProcess_ssl_peer");
    // The stored ssl_peer "n" loads unticked into the WMI page's own box.
    EXPECT_FALSE(verify->isChecked());
    SetField(pages, "WMI Process", "wmi_process_name", "b.exe");
    form->TntButtonApplyClick();
    EXPECT_EQ(ServiceValue(id, "wmi_process_name"), "b.exe");
    // Applying an edit of another field keeps the stored "n".
    EXPECT_EQ(ServiceValue(id, "ssl_peer"), "n");
    verify->setChecked(true);
    form->TntButtonApplyClick();
    // Ticking the box and applying writes "y".
    EXPECT_EQ(ServiceValue(id, "ssl_peer"), "y");
}

TEST_F(UpdateFormTest, ApplyAndDeleteWithoutALoadedServiceDoNothingDeleteRemovesTheRows) {
    const long long id = AddService({{"title", "x"}});
    const long long ann = AddPerson("Ann");
    Database().Execute("insert into service_contact_person values (" + std::to_string(id) + "," +
                       std::to_string(ann) + ")");
    Database().Execute("insert into access_history (service_id, response_time, service_status) values (" +
                       std::to_string(id) + ", 5, \"Passed\")");
    // Shown with no service loaded, so Apply and Delete below have nothing to act on.
    form->show();
    ChooseSchedule(form.get(), "Hourly", "09");
    pages->SelectType("TCP");
    SetField(pages, "TCP", "ip", "h");
    SetField(pages, "TCP", "port", "1");
    form->TntButtonApplyClick();
    form->TntButtonDeleteClick();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(form->StatusText(), "");
    EXPECT_EQ(Count("service"), 1);
    // The Hourly 09 chosen above was not written; the stored minute is still the default "05".
    EXPECT_EQ(ServiceValue(id, "schedule_minute"), "05");

    form->ResetForm();
    // ResetForm and LoadService load the service without showing the form again.
    form->LoadService(id);
    form->TntButtonDeleteClick();
    // Delete reports itself and clears the loaded id.
    EXPECT_EQ(form->StatusText(), "The service has been deleted.");
    EXPECT_EQ(form->LoadedId(), 0);
    EXPECT_EQ(Count("service"), 0);
    EXPECT_EQ(Count("service_contact_person"), 0);
    // Delete removes the service's contact rows but keeps its access_history rows.
    EXPECT_EQ(Count("access_history"), 1);
    // The deleted service's line is gone, leaving the list empty.
    EXPECT_EQ(form->ServiceList()->topLevelItemCount(), 0);
}

TEST_F(UpdateFormTest, ARefusedUpdateShowsItsCodeAndKeepsTheFields) {
    const long long id = AddService({{"title", "before"}});
    Open(id);
    Child<QLineEdit>(form.get(), "EditTitle")->setText("typed");
    // Renaming the table makes the update fail in the database; it is renamed back before any
    // check so ServiceValue and later Apply find it again.
    Database().Execute("rename table service to service_away");
    form->TntButtonApplyClick();
    Database().Execute("rename table service_away to service");
    const std::string shown = Shown();
    // rfind with position 0 matches only at the start, so this checks the message begins with the
    // code.
    EXPECT_EQ(shown.rfind("ERR90049 : ", 0), 0u) << shown;
    // After the refusal the typed text and the loaded id remain, so a second Apply writes what was
    // typed.
    EXPECT_EQ(Child<QLineEdit>(form.get(), "EditTitle")->text(), "typed");
    EXPECT_EQ(form->LoadedId(), id);
    form->TntButtonApplyClick();
    EXPECT_EQ(ServiceValue(id, "title"), "typed");
}

TEST_F(UpdateFormTest, ListAndContactFailuresShowTheirCodes) {
    AddService({});
    // ResetForm reads the contact list; with its table renamed that read fails with its own code.
    Database().Execute("rename table contact_person to contact_person_away");
    form->ResetForm();
    Database().Execute("rename table contact_person_away to contact_person");
    std::string shown = Shown();
    EXPECT_EQ(shown.rfind("ERR90043-1 : ", 0), 0u) << shown;
    // With the service table renamed, both FillList and LoadService fail; Shown returns both
    // messages, the second after a "|".
    Database().Execute("rename table service to service_away");
    form->FillList();
    form->LoadService(1);
    Database().Execute("rename table service_away to service");
    shown = Shown();
    EXPECT_EQ(shown.rfind("ERR90047 : ", 0), 0u) << shown;
    EXPECT_NE(shown.find("|ERR90048 : "), std::string::npos) << shown;
    // The list failure is also written to the log.
    EXPECT_NE(scope->LogText().find("ERR90047 : "), std::string::npos);
}

namespace {
// A main window stand-in that records the row operations the form asks for.
class RowHost : public ConsoleHost {
public:
    MonitorEngine* Engine() override { return nullptr; }
    void NestedFormOpened() override {}
    void NestedFormClosed() override {}
    // Only the four service notifications are recorded, as text with the id, so a test compares
    // the whole sequence with one QStringList.
    void ServicesChanged() override { calls << "refill"; }
    void ServiceAdded() override { calls << "added"; }
    void ServiceUpdated(long long id) override { calls << "updated " + QString::number(id); }
    void ServiceDeleted(long long id) override { calls << "deleted " + QString::number(id); }
    void ContactsChanged() override {}
    void AlarmMethodsChanged() override {}
    void ShowStatus(const QString&) override {}
    QStringList calls;
};
} // namespace

// Apply of a service deleted meanwhile (from the main window or another console) says so,
// writes nothing (no orphan contact or post-field rows) and drops the service's row; an
// Apply that changes nothing still updates. The main window changes that one row only.
TEST_F(UpdateFormTest, ApplyOfAServiceDeletedMeanwhileSaysItNoLongerExists) {
    // The form built with this host replaces the fixture's form, and pages is fetched again from
    // it.
    RowHost host;
    form = std::make_unique<TFormUpdateScheduling>(&host);
    pages = form->Pages();
    AddPerson("Ann");
    const long long id = AddService({{"title", "gone soon"}, {"alarm_email", "y"}});
    // The literal 1 is taken as Ann's id, the first person added; the ASSERT below checks she
    // loads ticked.
    Database().Execute("insert into service_contact_person values (" + std::to_string(id) + ", 1)");
    Open(id);
    ASSERT_TRUE(ContactTicked(pages, "Ann"));
    form->TntButtonApplyClick(); // nothing edited: zero rows changed, but the service exists
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(form->StatusText(), "The service has been updated.");
    EXPECT_EQ(host.calls, QStringList{"updated " + QString::number(id)});

    // The rows are deleted behind the form's back, contacts first, so the loaded id no longer
    // names a service.
    Database().Execute("delete from service_contact_person where service_id=" + std::to_string(id));
    Database().Execute("delete from service where id=" + std::to_string(id));
    host.calls.clear();
    Child<QLineEdit>(form.get(), "EditTitle")->setText("edited meanwhile");
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), kServiceVanished);
    EXPECT_EQ(form->StatusText(), kServiceVanished);
    // The Apply of the vanished service wrote no contact, post-field or service row.
    EXPECT_EQ(Count("service_contact_person"), 0);
    EXPECT_EQ(Count("service_url_detail"), 0);
    EXPECT_EQ(Count("service"), 0);
    // The form drops the vanished service: no loaded id, no list line, and the host is told it was
    // deleted.
    EXPECT_EQ(form->LoadedId(), 0);
    EXPECT_EQ(ListLine(id), nullptr);
    EXPECT_EQ(host.calls, QStringList{"deleted " + QString::number(id)});

    // Delete asks the main window to drop that one row.
    const long long other = AddService({{"title", "other"}});
    // Hidden first because a service loads when the form opens; showing it again through Open
    // loads the other service.
    form->hide();
    Open(other);
    host.calls.clear();
    form->TntButtonDeleteClick();
    EXPECT_EQ(host.calls, QStringList{"deleted " + QString::number(other)});
}

// Numbers out of range are refused with the form's message instead of being stored as 0;
// a restore after minimising (a spontaneous show) keeps what was typed.
TEST_F(UpdateFormTest, OutOfRangeNumbersAreRefusedAndARestoreKeepsTheInput) {
    const long long id = AddService({{"title", "web"}, {"port", "80"}});
    Open(id);
    // Each case starts from a valid port and timeout, so only the named field is out of range.
    struct Case {
        const char* column;
        const char* value;
        const char* message;
    } cases[] = {
        {"port", "70000", "TCP Port is invalid integer, zero or empty."},
        {"port", "3000000000", "TCP Port is invalid integer, zero or empty."},
        {"port", "-1", "TCP Port is invalid integer, zero or empty."},
        {"timeout", "3000000000", "TCP Connection Timeout is invalid integer, zero or empty."},
    };
    for (const Case& c : cases) {
        SetField(pages, "TCP", "port", "80");
        SetField(pages, "TCP", "timeout", "1000");
        SetField(pages, "TCP", c.column, c.value);
        form->TntButtonApplyClick();
        EXPECT_EQ(Shown(), c.message) << c.column << "=" << c.value;
        // After every refusal the stored port is still 80.
        EXPECT_EQ(ServiceValue(id, "port"), "80");
    }
    // 65535, the highest port, is accepted and stored.
    SetField(pages, "TCP", "port", "65535");
    SetField(pages, "TCP", "timeout", "1000");
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(ServiceValue(id, "port"), "65535");

    Child<QLineEdit>(form.get(), "EditTitle")->setText("typed before minimising");
    QShowEvent restore;
    QSpontaneKeyEvent::setSpontaneous(&restore);
    // Delivered as the window system does (sendEvent would clear the spontaneous mark).
    static_cast<QObject*>(form.get())->event(&restore);
    EXPECT_EQ(Child<QLineEdit>(form.get(), "EditTitle")->text(), "typed before minimising");
    EXPECT_EQ(form->LoadedId(), id);
}

// A stored severity name outside the list shows as "Error", the severity its alarms are sent
// with, so saving the form never turns it into the list's first entry, "Emergency".
TEST_F(UpdateFormTest, AnUnknownStoredSysLogSeverityShowsAsError) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"Emergancy", "Error"}, {"debug", "Error"}, {"", "Error"}, {"Debug", "Debug"}, {"Alert", "Alert"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const long long id = AddService({{"alarm_syslog", "y"}, {"alarm_syslog_severity", c.stored}});
        form->hide();  // a service loads when the form opens
        Open(id);
        ASSERT_EQ(form->LoadedId(), id);
        EXPECT_EQ(Child<QComboBox>(form.get(), "ComboSysLogSeverity")->currentText(), c.shown);
    }
}

// The webhook's flags load into the alarm page and Apply writes them; no contact is needed.
TEST_F(UpdateFormTest, WebhookFlagsLoadAndSave) {
    const long long id = AddService({{"alarm_webhook", "y"}});
    Open(id);
    auto* failure = Child<QCheckBox>(form.get(), "CheckFailureWebhook");
    auto* recovery = Child<QCheckBox>(form.get(), "CheckRecoveryWebhook");
    // The stored alarm_webhook "y" loads the failure box ticked; recovery, left at its default,
    // loads unticked.
    EXPECT_TRUE(failure->isChecked());
    EXPECT_FALSE(recovery->isChecked());
    failure->setChecked(false);
    recovery->setChecked(true);
    // A webhook alarm needs no contact, so Apply goes through with none ticked.
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(ServiceValue(id, "alarm_webhook"), "n");
    EXPECT_EQ(ServiceValue(id, "recovery_alarm_webhook"), "y");
}

// A stored SNMP service loads into its page, keeps what is not changed and refuses an
// empty OID; a service of another type keeps its snmp_ columns "off".
TEST_F(UpdateFormTest, SnmpServiceLoadsValidatesAndApplies) {
    const long long id = AddService({{"service", "SNMP"}, {"ip", "sw-3"}, {"port", "1161"}, {"timeout", "3000"},
                                     {"snmp_oid", "1.3.6.1.2.1.1.3.0"}, {"snmp_version", "1"},
                                     {"snmp_community", "c\"om"}, {"snmp_operator", ">"}, {"snmp_value", "0"}});
    Open(id);
    EXPECT_EQ(pages->ServiceType(), "SNMP");
    EXPECT_EQ(Child<QComboBox>(form.get(), "FrameSNMP_snmp_version")->currentText(), "1");
    // The community with its double quote loads as stored.
    EXPECT_EQ(Child<QLineEdit>(form.get(), "FrameSNMP_snmp_community")->text(), "c\"om");
    EXPECT_EQ(Child<QComboBox>(form.get(), "FrameSNMP_snmp_operator")->currentText(), ">");
    EXPECT_EQ(Child<QLineEdit>(form.get(), "FrameSNMP_port")->text(), "1161");

    // An empty OID is refused and the stored one remains.
    SetField(pages, "SNMP", "snmp_oid", "");
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "SNMP OID field is empty.");
    EXPECT_EQ(ServiceValue(id, "snmp_oid"), "1.3.6.1.2.1.1.3.0");

    SetField(pages, "SNMP", "snmp_oid", "1.3.6.1.2.1.1.7.0");
    SetField(pages, "SNMP", "snmp_operator", "<=");
    SetField(pages, "SNMP", "snmp_value", "72");
    form->TntButtonApplyClick();
    EXPECT_EQ(ServiceValue(id, "snmp_oid"), "1.3.6.1.2.1.1.7.0");
    EXPECT_EQ(ServiceValue(id, "snmp_operator"), "<=");
    EXPECT_EQ(ServiceValue(id, "snmp_value"), "72");
    // Columns not touched on the page keep their stored values.
    EXPECT_EQ(ServiceValue(id, "snmp_community"), "c\"om");
    EXPECT_EQ(ServiceValue(id, "snmp_version"), "1");
    EXPECT_EQ(ServiceValue(id, "port"), "1161");

    const long long tcp = AddService({{"service", "TCP"}, {"ip", "h"}, {"port", "25"}});
    Open(tcp);
    form->TntButtonApplyClick();
    // A TCP service applied through the form keeps its SNMP columns empty.
    EXPECT_EQ(ServiceValue(tcp, "snmp_oid"), "");
    EXPECT_EQ(ServiceValue(tcp, "snmp_operator"), "");
}

// "Depends on": the parents load ticked, a parent that depends on the service is refused with
// nothing written, and a valid choice replaces the stored parents.
TEST_F(UpdateFormTest, DependsOnLoadsStoresAndRefusesACycle) {
    const long long router = AddService({{"title", "router"}});
    const long long web = AddService({{"title", "web"}});
    const long long app = AddService({{"title", "app"}});
    std::string error;
    // web depends on router, and app on web: router ← web ← app.
    ASSERT_TRUE(SaveServiceParents(web, {router}, error)) << error;
    ASSERT_TRUE(SaveServiceParents(app, {web}, error)) << error;

    Open(web);
    TDependsOnBox* box = form->DependsOn();
    EXPECT_EQ(box->Parents(), std::vector<long long>{router});
    // The list shows the other two services; the loaded one is left out.
    EXPECT_EQ(box->List()->count(), 2); // every service but the one loaded

    // web depending on app, which depends on web: refused, nothing changes.
    box->SetParents({router, app});
    // Ticking app, which depends on web, would close a cycle: refused, tabs move to the service
    // page, and neither stored parent list changes.
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "A service cannot depend on itself or on a service that depends on it.");
    EXPECT_EQ(form->Tabs()->currentIndex(), TFormUpdateScheduling::PageService);
    EXPECT_EQ(LoadParents(web), std::vector<long long>{router});
    EXPECT_EQ(LoadParents(app), std::vector<long long>{web});

    // ResetForm before LoadService switches to another service without showing the form again.
    form->ResetForm();
    form->LoadService(router);
    form->DependsOn()->SetParents({app});
    form->TntButtonApplyClick(); // router -> app -> web -> router
    EXPECT_EQ(Shown(), "A service cannot depend on itself or on a service that depends on it.");
    EXPECT_TRUE(LoadParents(router).empty());

    form->ResetForm();
    form->LoadService(app);
    // A valid choice replaces app's stored parent web with router.
    form->DependsOn()->SetParents({router});
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(form->StatusText(), "The service has been updated.");
    EXPECT_EQ(LoadParents(app), std::vector<long long>{router});

    // Deleting a service takes its dependencies with it, as child and as parent.
    form->ResetForm();
    form->LoadService(router);
    form->TntButtonDeleteClick();
    // Deleting router removes web's row naming it as parent.
    EXPECT_TRUE(LoadParents(web).empty());
    // app already lost web as its parent when its parents were replaced with router.
    EXPECT_TRUE(LoadParents(app).empty());
}

// A stored service shows its rule fields; a change is checked and written, and a service
// without them keeps them off.
TEST_F(UpdateFormTest, CheckRuleFieldsLoadValidateAndApply) {
    const long long id = AddService({{"service", "URL"}, {"ip", "web.example/"}, {"port", "443"},
                                     {"ssl_enable", "y"}, {"cert_warn_days", "14"}, {"content_match", "nominal"},
                                     {"content_match_regex", "y"}, {"response_limit_ms", "800"}});
    const long long plain = AddService({{"service", "TCP"}, {"ip", "h"}, {"port", "22"}});
    Open(id);
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages->Frame("URL")->FieldWidget("cert_warn_days"))->text(), "14");
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages->Frame("URL")->FieldWidget("content_match"))->text(), "nominal");
    // The stored flags load into the URL page's boxes: regex ticked, absent not.
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "FrameURL_content_match_regex")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form.get(), "FrameURL_content_match_absent")->isChecked());
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages->Frame("URL")->FieldWidget("response_limit_ms"))->text(), "800");

    // With the regex box ticked, the unbalanced parenthesis is refused and the stored text
    // remains.
    SetField(pages, "URL", "content_match", "nominal(");
    form->TntButtonApplyClick();
    EXPECT_EQ(Shown(), "Content Match: invalid regular expression: missing ): nominal(");
    EXPECT_EQ(ServiceValue(id, "content_match"), "nominal");
    SetField(pages, "URL", "content_match", "nominal(ly)?");
    // An empty warning-days field is accepted and stored as 0.
    SetField(pages, "URL", "cert_warn_days", "");
    form->TntButtonApplyClick();
    EXPECT_EQ(ServiceValue(id, "content_match"), "nominal(ly)?");
    EXPECT_EQ(ServiceValue(id, "cert_warn_days"), "0");

    Open(plain);
    // A service with no response limit shows an empty field, and Apply stores 0 for both rule
    // fields.
    EXPECT_EQ(qobject_cast<QLineEdit*>(pages->Frame("TCP")->FieldWidget("response_limit_ms"))->text(), "");
    form->TntButtonApplyClick();
    EXPECT_EQ(ServiceValue(plain, "response_limit_ms"), "0");
    EXPECT_EQ(ServiceValue(plain, "cert_warn_days"), "0");
}
