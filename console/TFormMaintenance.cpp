/*
 * Edits maintenance windows: it lists them from the store into windows_ and a tree, and offers an
 * editor for scope, timing and reason. Selecting a row copies that window into the editor. Add,
 * Save and End now turn the editor or the selection into store calls and then reload the list.
 * EditedWindow is the single place where the editor becomes a MaintenanceWindow and is validated;
 * it writes any problem into LabelMessage and returns nothing. changed_ records every successful
 * store so the opener can refresh after the dialog closes. Times are text in a fixed year-first
 * form, cut to the minute for display and editing.
 */
#include "TFormMaintenance.h"

#include "store/MaintenanceStore.h"
#include "store/ServiceRules.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/Clock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The order is the bit order of MaintenanceWindow::weekdays: Mon is bit 0 (value 1) and Sun is bit
// 6 (value 64).
constexpr const char* kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Minute precision is used for display, parsing and editing. Stored texts that carry seconds are
// cut before parsing.
constexpr const char* kTimeForm = "yyyy-MM-dd HH:mm";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Only the first 16 characters are parsed, which is the length of kTimeForm's output, so seconds
// are dropped. A text that is shorter or shaped differently parses to an invalid QDateTime.
QDateTime FromText(const std::string& text) {
    return QDateTime::fromString(Q(text.substr(0, 16)), kTimeForm);
}

} // namespace

TFormMaintenance::TFormMaintenance(ZUVOzedovUzivara& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("TFormMaintenance");
    setWindowTitle("Maintenance");
    auto* layout = new QVBoxLayout(this);

    // Column 0 holds the window id, which SelectedId reads back as a number.
    TreeWindows = new QTreeWidget(this);
    TreeWindows->setObjectName("TreeWindows");
    TreeWindows->setRootIsDecorated(false);
    TreeWindows->setHeaderLabels({"ID", "Scope", "Service / Host", "From", "To", "Weekly", "Reason",
                                  "Created by", "Ended"});
    TreeWindows->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(TreeWindows, 1);
    CheckShowEnded = new QCheckBox("Show ended and past windows", this);
    CheckShowEnded->setObjectName("CheckShowEnded");
    layout->addWidget(CheckShowEnded);

    auto* edit = new QGroupBox("Window", this);
    edit->setObjectName("GroupWindow");
    auto* grid = new QGridLayout(edit);
    ComboScope = new QComboBox(edit);
    ComboScope->setObjectName("ComboScope");
    // The index order is relied on elsewhere: 0 is service, 1 is host and 2 is all. EditedWindow,
    // LoadSelected and the scope lambda below all use these numbers.
    ComboScope->addItems({"Service", "Host", "All services"});
    EditTarget = new QLineEdit(edit);
    EditTarget->setObjectName("EditTarget");
    EditTarget->setPlaceholderText("service id");
    grid->addWidget(new QLabel("For", edit), 0, 0);
    grid->addWidget(ComboScope, 0, 1);
    grid->addWidget(EditTarget, 0, 2, 1, 3);

    // The group keeps exactly one of the three timing kinds checked across the grid.
    auto* kinds = new QButtonGroup(edit);
    RadioForHours = new QRadioButton("From now for", edit);
    RadioForHours->setObjectName("RadioForHours");
    RadioForHours->setChecked(true);
    SpinHours = new QSpinBox(edit);
    SpinHours->setObjectName("SpinHours");
    // The upper limit is 24 × 366 = 8784 hours, a little over a year.
    SpinHours->setRange(1, 24 * 366);
    SpinHours->setValue(2);
    SpinHours->setSuffix(" hours");
    grid->addWidget(RadioForHours, 1, 0);
    grid->addWidget(SpinHours, 1, 1);

    RadioFromTo = new QRadioButton("From", edit);
    RadioFromTo->setObjectName("RadioFromTo");
    EditFrom = new QDateTimeEdit(edit);
    EditFrom->setObjectName("EditFrom");
    EditFrom->setDisplayFormat(kTimeForm);
    EditTo = new QDateTimeEdit(edit);
    EditTo->setObjectName("EditTo");
    EditTo->setDisplayFormat(kTimeForm);
    grid->addWidget(RadioFromTo, 2, 0);
    grid->addWidget(EditFrom, 2, 1);
    grid->addWidget(new QLabel("to", edit), 2, 2);
    grid->addWidget(EditTo, 2, 3);

    RadioWeekly = new QRadioButton("Every week on", edit);
    RadioWeekly->setObjectName("RadioWeekly");
    auto* days = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        CheckDays[d] = new QCheckBox(kDayNames[d], edit);
        CheckDays[d]->setObjectName(QStringLiteral("CheckDay") + kDayNames[d]);
        days->addWidget(CheckDays[d]);
    }
    EditAt = new QTimeEdit(edit);
    EditAt->setObjectName("EditAt");
    EditAt->setDisplayFormat("HH:mm");
    // A weekly window starts at 22:00 and lasts 4 hours by default.
    EditAt->setTime(QTime(22, 0));
    SpinDurationHours = new QSpinBox(edit);
    SpinDurationHours->setObjectName("SpinDurationHours");
    // The limit is 1 to 168 hours, so a weekly window lasts at most a full week.
    SpinDurationHours->setRange(1, 7 * 24);
    SpinDurationHours->setValue(4);
    SpinDurationHours->setSuffix(" hours");
    grid->addWidget(RadioWeekly, 3, 0);
    grid->addLayout(days, 3, 1, 1, 4);
    grid->addWidget(new QLabel("at", edit), 4, 0, Qt::AlignRight);
    grid->addWidget(EditAt, 4, 1);
    grid->addWidget(new QLabel("for", edit), 4, 2);
    grid->addWidget(SpinDurationHours, 4, 3);
    for (QRadioButton* r : {RadioForHours, RadioFromTo, RadioWeekly}) {
        kinds->addButton(r);
    }
    EditReason = new QLineEdit(edit);
    EditReason->setObjectName("EditReason");
    // Limited to 255 characters.
    EditReason->setMaxLength(255);
    grid->addWidget(new QLabel("Reason", edit), 5, 0);
    grid->addWidget(EditReason, 5, 1, 1, 4);
    layout->addWidget(edit);

    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName("LabelMessage");
    LabelMessage->setStyleSheet("color: #b00000");
    layout->addWidget(LabelMessage);

    auto* buttons = new QHBoxLayout;
    ButtonAdd = new QPushButton("Add", this);
    ButtonAdd->setObjectName("ButtonAdd");
    ButtonSave = new QPushButton("Save", this);
    ButtonSave->setObjectName("ButtonSave");
    ButtonEnd = new QPushButton("End now", this);
    ButtonEnd->setObjectName("ButtonEnd");
    ButtonClose = new QPushButton("Close", this);
    ButtonClose->setObjectName("ButtonClose");
    buttons->addWidget(ButtonAdd);
    buttons->addWidget(ButtonSave);
    buttons->addWidget(ButtonEnd);
    buttons->addStretch(1);
    buttons->addWidget(ButtonClose);
    layout->addLayout(buttons);

    // Formatting Now() and parsing it back makes the editors start from the program's own clock,
    // cut to the minute. The To field starts two hours later.
    const QDateTime now = FromText(FormatDateTime(Now()));
    EditFrom->setDateTime(now);
    EditTo->setDateTime(now.addSecs(2 * 3600));

    connect(ButtonAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(ButtonEnd, &QPushButton::clicked, this, [this] { EndClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    // Toggling the checkbox reads the list again with or without the ended windows.
    connect(CheckShowEnded, &QCheckBox::toggled, this, [this] { FillList(); });
    connect(TreeWindows, &QTreeWidget::itemSelectionChanged, this, [this] { LoadSelected(); });
    // "All services" needs no target, so the target field is disabled for index 2. The placeholder
    // asks for an id under Service and for a host otherwise.
    connect(ComboScope, &QComboBox::currentIndexChanged, this, [this](int i) {
        EditTarget->setEnabled(i != 2);
        EditTarget->setPlaceholderText(i == 0 ? "service id" : "host, as in the service");
    });
    resize(900, 520);
    // The list is read once at construction. A read error shows up in LabelMessage rather than as
    // an exception from the constructor.
    FillList();
}

void TFormMaintenance::ShowProblem(const QString& text) { LabelMessage->setText(text); }

// The tree is cleared before the read, so a failed read leaves it empty with the problem shown.
// The current time and the checkbox go to the store, which decides which windows come back.
void TFormMaintenance::FillList() {
    TreeWindows->clear();
    try {
        windows_ = LoadMaintenanceWindows(db_, FormatDateTime(Now()), CheckShowEnded->isChecked());
    } catch (const std::exception& e) {
        ShowProblem(QStringLiteral("The windows cannot be read: ") + e.what());
        return;
    }
    for (const MaintenanceWindow& w : windows_) {
        auto* item = new QTreeWidgetItem(TreeWindows);
        item->setText(0, QString::number(w.id));
        item->setText(1, Q(w.scope));
        // Column 2 shows the service id for service scope and the host text for the other scopes.
        item->setText(2, w.scope == "service" ? QString::number(w.serviceId) : Q(w.host));
        // Times are cut to 16 characters for display. The min guard lets short texts through
        // unchanged, so an empty endedAt stays empty.
        item->setText(3, Q(w.startsAt.substr(0, std::min<size_t>(16, w.startsAt.size()))));
        item->setText(4, Q(w.endsAt.substr(0, std::min<size_t>(16, w.endsAt.size()))));
        item->setText(5, Q(WeeklyRuleText(w)));
        item->setText(6, Q(w.reason));
        item->setText(7, Q(w.createdBy));
        item->setText(8, Q(w.endedAt.substr(0, std::min<size_t>(16, w.endedAt.size()))));
    }
}

// Returns 0 when nothing is selected, and Save and End now treat 0 as no selection.
long long TFormMaintenance::SelectedId() const {
    const auto items = TreeWindows->selectedItems();
    return items.isEmpty() ? 0 : items.first()->text(0).toLongLong();
}

// Finds the selected id in windows_, the copy made by the last FillList, and writes that window
// into the editor. No database read happens here.
void TFormMaintenance::LoadSelected() {
    const long long id = SelectedId();
    for (const MaintenanceWindow& w : windows_) {
        if (w.id != id) {
            continue;
        }
        // Any scope other than "service" or "host" maps to index 2. Setting the index fires the
        // scope lambda, so the target field's state follows.
        ComboScope->setCurrentIndex(w.scope == "service" ? 0 : w.scope == "host" ? 1 : 2);
        EditTarget->setText(w.scope == "service" ? QString::number(w.serviceId) : Q(w.host));
        // The weekday bits check the boxes; for example 5 checks Mon and Wed. The start minute is
        // split into hours and minutes, so 1350 shows as 22:30. The duration is rounded down to
        // whole hours with a minimum of 1, so 90 minutes shows as 1 hour and 30 minutes also as 1.
        if (w.Weekly()) {
            RadioWeekly->setChecked(true);
            for (int d = 0; d < 7; ++d) {
                CheckDays[d]->setChecked((w.weekdays & (1 << d)) != 0);
            }
            EditAt->setTime(QTime(w.startMinute / 60, w.startMinute % 60));
            SpinDurationHours->setValue(std::max(1, w.durationMinutes / 60));
        } else {
            // Every window that is not weekly loads as From/To, including one made with "From now
            // for". The store keeps only the two times.
            RadioFromTo->setChecked(true);
            EditFrom->setDateTime(FromText(w.startsAt));
            EditTo->setDateTime(FromText(w.endsAt));
        }
        EditReason->setText(Q(w.reason));
    }
}

// Scope is checked first, then timing. Each failure shows its problem and returns nullopt, and a
// success clears the message.
std::optional<MaintenanceWindow> TFormMaintenance::EditedWindow() {
    MaintenanceWindow w;
    const int scope = ComboScope->currentIndex();
    const std::string target = EditTarget->text().trimmed().toStdString();
    if (scope == 0) {
        w.scope = "service";
        long long id = 0;
        // The target must be a whole number of at least 1. It is then looked up in the service
        // table. Only the parsed number goes into the query text.
        if (!ParseWholeNumber(target, &id) || id < 1) {
            ShowProblem("Enter the id of the service.");
            return std::nullopt;
        }
        if (db_.Query("select id from service where id=" + std::to_string(id)).empty()) {
            ShowProblem(QStringLiteral("No service with id %1.").arg(id));
            return std::nullopt;
        }
        w.serviceId = id;
    } else if (scope == 1) {
        w.scope = "host";
        // A host is any non-empty trimmed text. It is not checked against the services.
        if (target.empty()) {
            ShowProblem("Enter the host.");
            return std::nullopt;
        }
        w.host = target;
    } else {
        w.scope = "all";
    }
    const std::string now = FormatDateTime(Now());
    if (RadioWeekly->isChecked()) {
        for (int d = 0; d < 7; ++d) {
            if (CheckDays[d]->isChecked()) {
                // Each checked box sets its bit: Mon and Sun give 1 | 64 = 65. No checked box
                // leaves 0, which is rejected.
                w.weekdays |= 1 << d;
            }
        }
        if (w.weekdays == 0) {
            ShowProblem("A weekly window needs at least one day.");
            return std::nullopt;
        }
        // The start is stored as minutes after midnight, so 22:30 becomes 22 × 60 + 30 = 1350.
        w.startMinute = EditAt->time().hour() * 60 + EditAt->time().minute();
        w.durationMinutes = SpinDurationHours->value() * 60;
    } else if (RadioForHours->isChecked()) {
        // The window starts now and ends hours × 60 minutes later. The 60LL keeps the product in
        // long long.
        w.startsAt = now;
        w.endsAt = AddMinutes(now, SpinHours->value() * 60LL);
    } else {
        // The texts are cut to the minute and ":00" is appended. Because the format is fixed-width
        // and year-first, comparing them as strings orders them like times.
        w.startsAt = EditFrom->dateTime().toString(kTimeForm).toStdString() + ":00";
        w.endsAt = EditTo->dateTime().toString(kTimeForm).toStdString() + ":00";
        // An end equal to the start is rejected as well.
        if (w.endsAt <= w.startsAt) {
            ShowProblem("The window ends before it starts.");
            return std::nullopt;
        }
    }
    w.reason = EditReason->text().toStdString();
    ShowProblem({});
    return w;
}

// createdBy and createdAt are set only when a window is added. The try also covers the service
// lookup inside EditedWindow.
void TFormMaintenance::AddClick() {
    try {
        std::optional<MaintenanceWindow> w = EditedWindow();
        if (!w) {
            return;
        }
        w->createdBy = OperatorName();
        w->createdAt = FormatDateTime(Now());
        AddMaintenanceWindow(db_, *w);
        changed_ = true;
        FillList();
    } catch (const std::exception& e) {
        ShowProblem(QStringLiteral("The window cannot be stored: ") + e.what());
    }
}

// The editor's content replaces the selected window under its id. createdBy and createdAt are not
// set here.
void TFormMaintenance::SaveClick() {
    const long long id = SelectedId();
    if (id == 0) {
        ShowProblem("Select the window to change.");
        return;
    }
    try {
        std::optional<MaintenanceWindow> w = EditedWindow();
        if (!w) {
            return;
        }
        w->id = id;
        UpdateMaintenanceWindow(db_, *w);
        changed_ = true;
        FillList();
    } catch (const std::exception& e) {
        ShowProblem(QStringLiteral("The window cannot be stored: ") + e.what());
    }
}

// The window ends at the current time. AlreadyEnded only reports a problem, without reloading the
// list or marking anything changed.
void TFormMaintenance::EndClick() {
    const long long id = SelectedId();
    if (id == 0) {
        ShowProblem("Select the window to end.");
        return;
    }
    try {
        if (EndMaintenanceWindow(db_, id, FormatDateTime(Now())) == EndWindowResult::AlreadyEnded) {
            ShowProblem("This window has been ended already.");
            return;
        }
        ShowProblem({});
        changed_ = true;
        FillList();
    } catch (const std::exception& e) {
        ShowProblem(QStringLiteral("The window cannot be ended: ") + e.what());
    }
}

} // namespace velmora
