/*
 * Lists every service in a sortable tree, loads the double-clicked service into the shared edit
 * pages and the depends-on box, and writes edits back or deletes the service with its URL details,
 * contact pairs and parents. The form's state is loadedId_: zero means nothing is loaded, and
 * Apply and Delete then return at once. ResetForm zeroes it, so each load follows a reset. User
 * edits and user-entered focus enable Apply; a load or a completed Apply disables it. A completed
 * Apply or Delete tells the host and refetches the list.
 */
#include "console/TFormUpdateScheduling.h"

#include "ScreenFit.h"
#include "SettingsFormsSupport.h"
#include "console/ConsoleHost.h"
#include "console/Dialogs.h"
#include "console/FormOpeners.h"
#include "console/ServiceSave.h"
#include "console/TDependsOnBox.h"
#include "console/TServiceEditPages.h"

#include "store/ServiceParents.h"
#include "store/ServiceRecords.h"
#include "store/ValueTables.h"
#include "store/ZUVOzedovUzivara.h"

#include <QScrollArea>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

const char* const kListQuery =
    "SELECT id,title,service,SUBSTRING_INDEX(ip, \"http://\", -1) as ip,wmi_freespace,"
    "wmi_process_name,port,service_status,DATE_FORMAT(last_access, \"%Y-%m-%d %H:%i:%s\") "
    "last_access,schedule_by,schedule_hour,schedule_minute,no_of_cons_alarm,status,alarm_email,"
    "alarm_smpp,alarm_httpsms,alarm_syslog,alarm_snmp,alarm_snpp from service order by ip, "
    "service, schedule_hour, schedule_minute";

} // namespace

TFormUpdateScheduling::TFormUpdateScheduling(ConsoleHost* host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setObjectName("TFormUpdateScheduling");
    setWindowTitle("Update Services");
    resize(980, 820);

    // Column 0 holds the service id; double click, LoadService and Apply's reselection all find
    // rows by that text.
    list_ = new QTreeWidget(this);
    list_->setObjectName("ListServices");
    list_->setColumnCount(9);
    list_->setHeaderLabels({"ID", "Title", "Service", "IP", "Port", "Schedule", "Cons Error",
                            "Alarm Methods", "Status"});
    list_->setToolTip("Double click to select service for updating...");
    list_->setRootIsDecorated(false);
    settingsforms::UseOddRowColour(list_);
    list_->setSortingEnabled(true);
    list_->setMinimumHeight(170);
    list_->header()->setSectionResizeMode(QHeaderView::Interactive);

    pages_ = new TServiceEditPages(this, false);
    // The depends-on box sits inside the service page, so it shows and scrolls on the "Service"
    // tab.
    dependsOn_ = new TDependsOnBox(pages_->ServicePage());
    pages_->ServicePage()->layout()->addWidget(dependsOn_);
    connect(dependsOn_, &TDependsOnBox::Edited, this, [this] { apply_->setEnabled(true); });
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl");
    // Each page scrolls, so the form fits a small screen whatever its pages hold.
    tabs_->addTab(Scrolled(pages_->SchedulePage()), "Schedule");
    tabs_->addTab(Scrolled(pages_->ServicePage()), "Service");
    tabs_->addTab(Scrolled(pages_->SslPage()), "SSL");
    tabs_->addTab(Scrolled(pages_->AlarmPage()), "Alarm");
    tabs_->addTab(Scrolled(pages_->ContactPage()), "Contact");

    apply_ = new QPushButton("Apply", this);
    apply_->setObjectName("ButtonApply");
    delete_ = new QPushButton("Delete", this);
    delete_->setObjectName("ButtonDelete");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("ButtonCancel");
    status_ = settingsforms::NewStatusBar(this, "StatusBar");

    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel("Scheduling Lists", this));
    // The list and the pages share the height as the user drags their divider.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName("SplitterListPages");
    split->setChildrenCollapsible(false);
    split->addWidget(list_);
    split->addWidget(tabs_);
    // Extra height is split 1:2, so the pages grow twice as fast as the list.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply_);
    buttons->addWidget(delete_);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);
    v->addWidget(status_);

    connect(apply_, &QPushButton::clicked, this, [this] { TntButtonApplyClick(); });
    connect(delete_, &QPushButton::clicked, this, [this] { TntButtonDeleteClick(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    settingsforms::SetReturnButton(this, apply_, {delete_});
    connect(pages_, &TServiceEditPages::Edited, this, [this] { apply_->setEnabled(true); });
    connect(pages_, &TServiceEditPages::TypeChosen, this, [this] { apply_->setEnabled(true); });
    connect(pages_, &TServiceEditPages::StatusText, this, [this](const QString& t) { SetStatus(t); });
    connect(pages_, &TServiceEditPages::NewContactRequested, this, [this] { OpenNewContact(); });
    connect(pages_, &TServiceEditPages::ConfigAlarmRequested, this, [this] { OpenAlarmConfig(); });
    // The id is read from the row first; ResetForm then clears the previous service so nothing of
    // it remains before the new one is loaded.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item) {
            const long long id = item->text(0).toLongLong();
            ResetForm();
            LoadService(id);
        }
    });
    // Watching focus on every page lets entering any field reach eventFilter and enable Apply.
    for (QWidget* page : {pages_->SchedulePage(), pages_->ServicePage(), pages_->SslPage(),
                          pages_->AlarmPage(), pages_->ContactPage()}) {
        settingsforms::WatchFocus(page, this, {});
    }
    // Starts empty: no service loaded and Apply disabled.
    ResetForm();
}

bool TFormUpdateScheduling::eventFilter(QObject* watched, QEvent* event) {
    // Focus set from code (setFocus defaults to OtherFocusReason) is ignored, so Apply stays off
    // after a refused Apply moves focus to a field. The event is never consumed here.
    if (event->type() == QEvent::FocusIn) {
        auto* fe = static_cast<QFocusEvent*>(event);
        // Only a field the user enters, not one the form focuses after a refused Apply.
        if (fe->reason() == Qt::MouseFocusReason || fe->reason() == Qt::TabFocusReason ||
            fe->reason() == Qt::BacktabFocusReason || fe->reason() == Qt::ShortcutFocusReason) {
            apply_->setEnabled(true);
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString TFormUpdateScheduling::StatusText() const { return status_->currentMessage(); }
void TFormUpdateScheduling::SetStatus(const QString& text) { status_->showMessage(text); }

void TFormUpdateScheduling::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restore after minimising shows the form again: what the user entered stays.
    if (event->spontaneous()) {
        return;
    }
    ResetForm();
    tabs_->setCurrentIndex(PageSchedule);
    FillList();
    // The id from OpenFor is used once and cleared, so a later showing starts with nothing loaded.
    if (pendingId_ != 0) {
        LoadService(pendingId_);
        pendingId_ = 0;
        SetStatus("Please select any service for update or delete by double click on below "
                  "records.");
    }
}

// A failed contact reload is reported but the rest of the reset still holds: fields at defaults,
// no parents, nothing loaded, Apply off.
void TFormUpdateScheduling::ResetForm() {
    pages_->Reset();
    dependsOn_->List()->clear();
    loadedId_ = 0;
    apply_->setEnabled(false);
    try {
        pages_->ReloadContacts();
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90043-1", e.what());
    }
}

void TFormUpdateScheduling::FillList() {
    // Sorting is off while rows are added, so each insert is not re-sorted, and back on afterwards
    // even when the query failed; rows added before a failure stay.
    list_->setSortingEnabled(false);
    list_->clear();
    try {
        for (const DbRow& r : Database().Query(kListQuery)) {
            auto* item = new NumberSortItem(list_);
            const std::string service = r.Get("service");
            std::string ip = r.Get("ip");
            if (service == "WMI Process") {
                ip += " : " + r.Get("wmi_process_name");
            } else if (service == "WMI HD Freespace") {
                ip += " : Freespace <= " + FreeSpaceLabel(r.GetInt("wmi_freespace"));
            }
            // A port of "0" shows as "---".
            const std::string port = r.Get("port") == "0" ? "---" : r.Get("port");
            const std::string& by = r.Get("schedule_by");
            std::string schedule;
            // Hour 9 and minute 5 give "Daily on 9:5" (no padding); a schedule that is neither
            // daily nor hourly shows as "every N min".
            if (by == kScheduleDaily) {
                schedule = "Daily on " + r.Get("schedule_hour") + ":" + r.Get("schedule_minute");
            } else if (by == kScheduleHourly) {
                schedule = "Hourly on " + r.Get("schedule_minute") + " min";
            } else {
                schedule = "every " + r.Get("schedule_minute") + " min";
            }
            std::string methods;
            const std::pair<const char*, const char*> names[] = {
                {"Email", "alarm_email"},   {"SMS", "alarm_smpp"},   {"SMS by HTTP", "alarm_httpsms"},
                {"SysLog", "alarm_syslog"}, {"SNMP", "alarm_snmp"}, {"SNPP", "alarm_snpp"}};
            // Enabled methods join with "/" in this fixed order: email and SNMP on give
            // "Email/SNMP".
            for (const auto& [name, column] : names) {
                if (r.Get(column) == "y") {
                    methods += (methods.empty() ? "" : "/") + std::string(name);
                }
            }
            const std::string cells[9] = {r.Get("id"), r.Get("title"), service, ip, port,
                                          schedule, r.Get("no_of_cons_alarm"), methods,
                                          r.Get("status")};
            for (int i = 0; i < 9; ++i) {
                item->setText(i, QString::fromStdString(cells[i]));
            }
        }
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90047", e.what());
    }
    list_->setSortingEnabled(true);
    list_->sortByColumn(-1, Qt::AscendingOrder);
    for (int i = 0; i < 9; ++i) {
        list_->resizeColumnToContents(i);
    }
}

// The matching row, if listed, is selected and scrolled to; a service missing from the list still
// loads.
void TFormUpdateScheduling::LoadService(long long id) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->text(0).toLongLong() == id) {
            list_->setCurrentItem(item);
            list_->scrollToItem(item);
        }
    }
    // loadedId_ is set before the fetch, so it stays set even when the fetch fails.
    loadedId_ = id;
    try {
        std::optional<ServiceRow> row = LoadServiceRow(id);
        // A missing row becomes a DatabaseError so it is reported with the same code as other load
        // failures.
        if (!row) {
            throw DatabaseError("No service with the id " + std::to_string(id));
        }
        pages_->Load(*row);
        dependsOn_->Reload(id);
        dependsOn_->SetParents(LoadParents(id));
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90048", e.what());
    }
    // Contacts are ticked after the pages are loaded, and Apply is disabled last, after anything
    // the load may have enabled.
    CheckLoadedContacts();
    apply_->setEnabled(false);
}

void TFormUpdateScheduling::CheckLoadedContacts() {
    try {
        QStringList names;
        // The names of the contacts paired with the loaded service are handed to the pages, which
        // tick them by name.
        for (const DbRow& r : Database().Query(
                 "select contact_person.name as name from service_contact_person,contact_person "
                 "where service_contact_person.contact_person_id=contact_person.id and "
                 "service_id=" +
                 std::to_string(loadedId_))) {
            names << QString::fromStdString(r.Get("name"));
        }
        pages_->CheckPersons(names);
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90048-1", e.what());
    }
}

void TFormUpdateScheduling::TntButtonApplyClick() {
    // Validation runs schedule, then service, then contacts; the first failure shows its message,
    // switches to its tab and returns before anything is written.
    if (loadedId_ == 0) {
        return;
    }
    const QString schedule = pages_->ValidateSchedule();
    if (!schedule.isEmpty()) {
        dialogs::Information(this, schedule);
        tabs_->setCurrentIndex(PageSchedule);
        return;
    }
    QWidget* focus = nullptr;
    const QString service = pages_->ValidateService(&focus);
    if (!service.isEmpty()) {
        dialogs::Information(this, service);
        tabs_->setCurrentIndex(PageService);
        if (focus) {
            focus->setFocus();
        }
        return;
    }
    if (pages_->MissingContacts()) {
        dialogs::Information(this, "Please select contact(s) for the alarming method(s).");
        tabs_->setCurrentIndex(PageContact);
        return;
    }
    // reset_to_zero is set after Collect, so it overrides whatever the pages put there.
    ServiceRow row = pages_->Collect();
    row.Set("reset_to_zero", "0");
    ZUVOzedovUzivara& db = Database();
    const std::string id = std::to_string(loadedId_);
    const std::vector<long long> parents = dependsOn_->Parents();
    // The parent map is read before any write; failing to read it aborts Apply with nothing
    // changed.
    try {
        // A parent that depends on this service (or is this service) refuses the whole update.
        if (ParentsMakeCycle(LoadParentMap(db), loadedId_, parents)) {
            dialogs::Information(this, kParentCycleMessage);
            tabs_->setCurrentIndex(PageService);
            dependsOn_->List()->setFocus();
            return;
        }
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90049", e.what());
        return;
    }
    try {
        // No row changed: either nothing was edited or the service was deleted meanwhile
        // (from the main window or another console); only the latter stops here.
        if (db.Execute(ServiceUpdateStatement(row, pages_->UpdateColumns(), loadedId_, db)) == 0 &&
            db.Query("select id from service where id=" + id).empty()) {
            ServiceVanished();
            return;
        }
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90049", e.what());
        return;
    }
    // URL post fields are replaced wholesale: the old rows are deleted and the current ones
    // inserted; a failure is reported and Apply goes on.
    if (row.Get("service") == "URL") {
        try {
            db.Execute("delete from service_url_detail where service_id=" + id);
            InsertPostFields(loadedId_, row.urlDetails, db);
        } catch (const std::exception& e) {
            ReportFailure(this, "ERR90050", e.what());
        }
    }
    try {
        std::string refused;
        // A refusal leaves the service update in place and only shows the refusal text.
        if (!SaveServiceParents(loadedId_, parents, refused, db)) {
            dialogs::Information(this, QString::fromStdString(refused));
        }
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90049", e.what());
    }
    // New contact pairs are inserted only after the old ones were deleted, so they are never added
    // on top of the old pairs.
    bool pairsDeleted = false;
    try {
        db.Execute("delete from service_contact_person where service_id=" + id);
        pairsDeleted = true;
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90055", e.what());
    }
    if (pairsDeleted) {
        try {
            InsertContactPairs(loadedId_, ContactPersonIds(pages_->CheckedContacts(), db), db);
        } catch (const std::exception& e) {
            ReportFailure(this, "ERR90051", e.what());
        }
    }
    // Reached once the service row itself was updated, even when a later step above reported a
    // failure.
    if (host_) {
        host_->ServiceUpdated(loadedId_);
    }
    const long long keep = loadedId_;
    // Refetching clears the selection, so the updated service's row is selected again by its id.
    FillList();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->text(0).toLongLong() == keep) {
            list_->setCurrentItem(list_->topLevelItem(i));
        }
    }
    SetStatus("The service has been updated.");
    apply_->setEnabled(false);
}

void TFormUpdateScheduling::TntButtonDeleteClick() {
    // There is no confirmation here. Deletion goes URL details, contact pairs, service row,
    // parents; the first failure stops the rest and skips the reset, leaving the service loaded.
    if (loadedId_ == 0) {
        return;
    }
    const std::string id = std::to_string(loadedId_);
    try {
        ZUVOzedovUzivara& db = Database();
        db.Execute("delete from service_url_detail where service_id=" + id);
        db.Execute("delete from service_contact_person where service_id=" + id);
        db.Execute("delete from service where id=" + id);
        DeleteServiceParents(loadedId_, db);
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90052", e.what());
        return;
    }
    if (host_) {
        host_->ServiceDeleted(loadedId_);
    }
    ResetForm();
    FillList();
    SetStatus("The service has been deleted.");
}

void TFormUpdateScheduling::ServiceVanished() {
    // The id is kept before ResetForm zeroes loadedId_; the host is told before the reset and
    // refetch.
    const long long gone = loadedId_;
    dialogs::Information(this, QString(kServiceVanished));
    if (host_) {
        host_->ServiceDeleted(gone);
    }
    ResetForm();
    FillList();
    SetStatus(kServiceVanished);
}

void TFormUpdateScheduling::OpenNewContact() {
    // The contact list is reloaded after the contacts form returns so new contacts can be ticked,
    // then the loaded service's stored contacts are ticked again.
    OpenContacts(host_, this);
    try {
        pages_->ReloadContacts();
    } catch (const std::exception& e) {
        ReportFailure(this, "ERR90043-1", e.what());
    }
    if (loadedId_ != 0) {
        CheckLoadedContacts();
    }
}

// Alarm settings are opened for the host; nothing on this form is reloaded afterwards.
void TFormUpdateScheduling::OpenAlarmConfig() { OpenAlarmSettings(host_, this); }

} // namespace velmora
