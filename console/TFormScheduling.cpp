/*
 * A dialog that edits the weekly on/off grid stored in the scheduling table, which holds one row
 * per hour with a yes/no value for each weekday. FormShow loads the table into the cells each time
 * the dialog is shown by the program. The day and hour switches, Select All and Clear All only
 * change cells. Apply writes all 24 hours in one transaction, built with the static statement
 * builders and run through ConflictRetry. Apply is enabled only after a grid control or one of the
 * fill buttons takes the focus.
 */
#include "TFormScheduling.h"

#include "ConsoleHost.h"
#include "SettingsFormsSupport.h"

#include "store/ConflictRetry.h"
#include "store/ZUVOzedovUzivara.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <set>

namespace velmora {

namespace {
// Both tables are indexed with day 0 = Monday; kColumns holds the scheduling table's column names
// in the same order as the day labels.
const char* const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kColumns[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
} // namespace

// day must lie in 0..kDays-1, since it indexes the table directly.
const char* TFormScheduling::DayName(int day) { return kDayNames[day]; }

QString TFormScheduling::UpdateStatement(int hour, const std::array<bool, kDays>& days) {
    QString sql = QStringLiteral("update scheduling set ");
    for (int d = 0; d < kDays; ++d) {
        if (d > 0) sql += QStringLiteral(" , ");
        // For example, hour 5 with only Monday ticked gives: update scheduling set mon="yes" ,
        // tue="no" , … , sun="no" where schedule_time=5.
        sql += QString::fromLatin1(kColumns[d]) + (days[d] ? QStringLiteral("=\"yes\"") : QStringLiteral("=\"no\""));
    }
    sql += QStringLiteral(" where schedule_time=") + QString::number(hour);
    return sql;
}

QString TFormScheduling::InsertStatement(int hour, const std::array<bool, kDays>& days) {
    QString sql = QStringLiteral("insert into scheduling (schedule_time,mon,tue,wed,thu,fri,sat,sun) values (") +
                  QString::number(hour);
    // Values follow the column list from Monday to Sunday; for hour 5 with only Monday ticked: …
    // values (5,"yes","no","no","no","no","no","no").
    for (int d = 0; d < kDays; ++d) sql += days[d] ? QStringLiteral(",\"yes\"") : QStringLiteral(",\"no\"");
    return sql + QStringLiteral(")");
}

TFormScheduling::TFormScheduling(ConsoleHost* host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("FormScheduling"));
    setWindowTitle(QStringLiteral("Scheduling"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(2);
    auto* time = new QLabel(QStringLiteral("Time"), this);
    time->setObjectName(QStringLiteral("TntLabelTime"));
    grid->addWidget(time, 0, 0);
    for (int d = 0; d < kDays; ++d) {
        auto* sw = new QCheckBox(QString::fromLatin1(kDayNames[d]), this);
        sw->setObjectName(QStringLiteral("TntCheckBox") + QString::fromLatin1(kDayNames[d]));
        // clicked fires only on user clicks and sets the whole day column to the switch's new
        // state.
        connect(sw, &QCheckBox::clicked, this, [this, d](bool on) { DaySwitchClicked(d, on); });
        // Unticking by program (at opening) also runs the switch's action.
        connect(sw, &QCheckBox::toggled, this, [this, d](bool on) {
            if (!on) DaySwitchClicked(d, false);
        });
        daySwitch_[d] = sw;
        grid->addWidget(sw, 0, d + 1, Qt::AlignHCenter);
    }
    for (int h = 0; h < kHours; ++h) {
        // The label shows the hour range padded to two digits, e.g. 07:00 - 07:59. Object names
        // number the hours from 1, while the array index starts at 0.
        auto* sw = new QCheckBox(QStringLiteral("%1:00 - %1:59").arg(h, 2, 10, QLatin1Char('0')), this);
        sw->setObjectName(QStringLiteral("TntCheckBox") + QString::number(h + 1));
        connect(sw, &QCheckBox::clicked, this, [this, h](bool on) { HourSwitchClicked(h, on); });
        connect(sw, &QCheckBox::toggled, this, [this, h](bool on) {
            if (!on) HourSwitchClicked(h, false);
        });
        hourSwitch_[h] = sw;
        grid->addWidget(sw, h + 1, 0);
        for (int d = 0; d < kDays; ++d) {
            auto* cell = new QCheckBox(this);
            cell->setObjectName(QStringLiteral("TntCheckBox") + QString::fromLatin1(kDayNames[d]) + QString::number(h));
            cells_[d][h] = cell;
            grid->addWidget(cell, h + 1, d + 1, Qt::AlignHCenter);
        }
    }

    selectAll_ = settingsforms::NewButton(this, QStringLiteral("Select All"), "TntButtonSelectAll");
    clearAll_ = settingsforms::NewButton(this, QStringLiteral("Clear All"), "TntButtonClearAll");
    ok_ = settingsforms::NewButton(this, QStringLiteral("Apply"), "TntButtonOK");
    cancel_ = settingsforms::NewButton(this, QStringLiteral("Cancel"), "TntButtonCancel");
    settingsforms::SetReturnButton(this, ok_, {selectAll_, clearAll_});
    connect(selectAll_, &QPushButton::clicked, this, &TFormScheduling::SelectAll);
    connect(clearAll_, &QPushButton::clicked, this, &TFormScheduling::ClearAll);
    connect(ok_, &QPushButton::clicked, this, [this] { TntButtonOKClick(); });
    connect(cancel_, &QPushButton::clicked, this, &TFormScheduling::TntButtonCancelClick);

    // "Apply" is enabled when a control of the grid area takes the focus.
    for (auto* w : findChildren<QCheckBox*>()) w->installEventFilter(this);
    // Only the checkboxes and the two fill buttons are watched, so focusing Apply or Cancel never
    // enables Apply.
    selectAll_->installEventFilter(this);
    clearAll_->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(selectAll_);
    buttons->addWidget(clearAll_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    status_ = settingsforms::NewStatusBar(this, "TntStatusBar");

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);
    top->addWidget(status_);
    ok_->setEnabled(false);
}

bool TFormScheduling::eventFilter(QObject* watched, QEvent* event) {
    // Any focus gain on a watched control enables Apply; the event is then passed on unchanged.
    if (event->type() == QEvent::FocusIn) ok_->setEnabled(true);
    return QDialog::eventFilter(watched, event);
}

void TFormScheduling::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only a
    // show driven by the program reloads the grid, so a restore keeps unsaved edits.
    if (!e->spontaneous()) {
        FormShow();
        // The first focus goes to a button, so opening leaves "Apply" disabled.
        cancel_->setFocus();
    }
}

void TFormScheduling::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
}

void TFormScheduling::FormShow() {
    ok_->setEnabled(false);
    // Unticking a ticked switch fires its toggled handler, which clears that day or hour. This
    // happens before the table is read, so the values loaded next are not wiped.
    for (auto* sw : daySwitch_) sw->setChecked(false);
    for (auto* sw : hourSwitch_) sw->setChecked(false);
    try {
        const DbResult rows = Database().Query("SELECT * FROM scheduling");
        for (const DbRow& r : rows) {
            // A row without a usable schedule_time reads as -1 and is skipped, as are hours
            // outside 0..23. Cells of hours that have no row keep their state unless a switch
            // unticked above cleared them.
            const long long h = r.GetInt("schedule_time", -1);
            if (h < 0 || h >= kHours) continue;
            for (int d = 0; d < kDays; ++d) cells_[d][h]->setChecked(r.Get(kColumns[d]) == "yes");
        }
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90100", e);
    }
    status_->showMessage(QStringLiteral("You can update schedule now."));
}

void TFormScheduling::HourSwitchClicked(int hour, bool on) {
    // Sets one hour across all seven days; it runs for user clicks and for unticking by the
    // program.
    for (int d = 0; d < kDays; ++d) cells_[d][hour]->setChecked(on);
}

void TFormScheduling::DaySwitchClicked(int day, bool on) {
    for (int h = 0; h < kHours; ++h) cells_[day][h]->setChecked(on);
}

void TFormScheduling::SelectAll() {
    for (auto& day : cells_)
        for (auto* c : day) c->setChecked(true);
}

void TFormScheduling::ClearAll() {
    for (auto& day : cells_)
        for (auto* c : day) c->setChecked(false);
}

bool TFormScheduling::TntButtonOKClick() {
    ZUVOzedovUzivara& db = Database();
    // One try of the save; rolled back when it fails.
    const auto save = [&] {
        try {
            // Opening the transaction may reconnect a connection lost while the form was idle;
            // inside it a lost connection must not be reopened, or the hours after the loss
            // would be stored without the ones before it.
            db.Execute("start transaction");
            db.SetReconnect(false);
            std::set<long long> present;
            // The select with for update lists the hours that already have a row and locks those
            // rows for the transaction. Each hour then gets an update when its row is present and
            // an insert otherwise.
            for (const DbRow& r : db.Query("select schedule_time from scheduling for update")) {
                present.insert(r.GetInt("schedule_time", -1));
            }
            for (int h = 0; h < kHours; ++h) {
                std::array<bool, kDays> days{};
                for (int d = 0; d < kDays; ++d) days[d] = cells_[d][h]->isChecked();
                const QString sql = present.count(h) != 0 ? UpdateStatement(h, days) : InsertStatement(h, days);
                db.Execute(sql.toStdString());
            }
            db.Execute("commit");
            // Reconnecting is switched back on in both the success and the failure path, so later
            // work on the shared connection can reconnect again.
            db.SetReconnect(true);
        } catch (const std::exception&) {
            try {
                // The rollback discards every statement of this try, so a failed try stores none
                // of the hours.
                db.Execute("rollback");
            } catch (const std::exception&) {
                // A connection that is gone has rolled back by itself.
            }
            db.SetReconnect(true);
            // Rethrown so that ConflictRetry::Run sees this try's failure.
            throw;
        }
    };
    try {
        // Saved at the same time by another console (on another node of a cluster): tried
        // again.
        ConflictRetry::Run(save);
    } catch (const std::exception& e) {
        // When the save does not succeed, the error is reported as ERR90101 and Apply stays
        // enabled so the user can try again.
        settingsforms::ReportError(this, "ERR90101", e);
        return false;
    }
    status_->showMessage(QStringLiteral("The new scheduling has been saved and will be effective now."));
    // Stays disabled until a watched control takes the focus again.
    ok_->setEnabled(false);
    return true;
}

void TFormScheduling::TntButtonCancelClick() {
    // host may be null; then the dialog only closes.
    if (host_ != nullptr) host_->ShowStatus(QStringLiteral("Updating option settings cancel."));
    close();
}

} // namespace velmora
