/*
 * Edits contact groups: a unique name, a set of member contacts moved between two lists, and an
 * optional second group with a delay held by the escalation box. The form is in new mode while
 * groupId_ is 0 and in update mode after LoadGroup, which the chooser calls back with the picked
 * group's id and name. Save writes contact_group, rebuilds that group's contact_person_group rows
 * from the selected list, then stores the escalation columns. Delete removes the group and its
 * rows. Each successful save or delete notifies the host, and each show the program triggers
 * starts over in new mode.
 */
#include "TFormContactGroupsSettings.h"

#include "ConsoleHost.h"
#include "Dialogs.h"
#include "SettingsFormsSupport.h"
#include "TEscalationBox.h"
#include "TFormContactGroupsSettingsSelect.h"

#include "store/ZUVOzedovUzivara.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <set>

namespace velmora {

using settingsforms::FromUtf8;
using settingsforms::Utf8;

TFormContactGroupsSettings::TFormContactGroupsSettings(ConsoleHost* host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("FormContactGroupsSettings"));
    setWindowTitle(QStringLiteral("Contact Groups Options"));

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("TntEditGroupName"));
    // Caps the group name at 50 characters.
    name_->setMaxLength(50);
    choose_ = settingsforms::NewButton(this, QStringLiteral("....."), "TntButtonSelectGroup");
    connect(choose_, &QPushButton::clicked, this, &TFormContactGroupsSettings::OpenChooser);

    available_ = new QListWidget(this);
    available_->setObjectName(QStringLiteral("TntListBoxAvailable"));
    // Extended selection lets one ">" or "<" press move several contacts at once.
    available_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    selected_ = new QListWidget(this);
    selected_->setObjectName(QStringLiteral("TntListBoxSelected"));
    selected_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double-click goes through MoveSelected, so it moves whatever is selected in that list, the
    // clicked item included.
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { MoveSelected(true); });
    connect(selected_, &QListWidget::itemDoubleClicked, this, [this] { MoveSelected(false); });

    add_ = settingsforms::NewButton(this, QStringLiteral(">"), "TntButtonAdd");
    addAll_ = settingsforms::NewButton(this, QStringLiteral(">>"), "TntButtonAddAll");
    remove_ = settingsforms::NewButton(this, QStringLiteral("<"), "TntButtonRemove");
    removeAll_ = settingsforms::NewButton(this, QStringLiteral("<<"), "TntButtonRemoveAll");
    connect(add_, &QPushButton::clicked, this, [this] { MoveSelected(true); });
    connect(addAll_, &QPushButton::clicked, this, [this] { MoveAll(true); });
    connect(remove_, &QPushButton::clicked, this, [this] { MoveSelected(false); });
    connect(removeAll_, &QPushButton::clicked, this, [this] { MoveAll(false); });

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Group Name *"), this));
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(choose_);

    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (auto* b : {add_, addAll_, remove_, removeAll_}) moves->addWidget(b);
    moves->addStretch();
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Available contacts"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Selected contacts"), this), 0, 2);
    lists->addWidget(available_, 1, 0);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(selected_, 1, 2);

    save_ = settingsforms::NewButton(this, QStringLiteral("Save New"), "TntButtonSave");
    delete_ = settingsforms::NewButton(this, QStringLiteral("Delete"), "TntButtonDelete");
    clear_ = settingsforms::NewButton(this, QStringLiteral("Clear"), "TntButtonClear");
    cancel_ = settingsforms::NewButton(this, QStringLiteral("Cancel"), "TntButtonCancel");
    // Return saves (as the form's main button); "Delete" and "Clear" it never presses.
    settingsforms::SetReturnButton(this, save_, {delete_, clear_});
    connect(save_, &QPushButton::clicked, this, [this] { TntButtonSaveClick(); });
    connect(delete_, &QPushButton::clicked, this, [this] { TntButtonDeleteClick(); });
    connect(clear_, &QPushButton::clicked, this, &TFormContactGroupsSettings::TntButtonClearClick);
    connect(cancel_, &QPushButton::clicked, this, &TFormContactGroupsSettings::TntButtonCancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {save_, delete_, clear_, cancel_}) buttons->addWidget(b);

    status_ = settingsforms::NewStatusBar(this, "TntStatusBar");

    auto* top = new QVBoxLayout(this);
    top->addLayout(nameRow);
    top->addLayout(lists, 1);
    escalation_ = new TEscalationBox(this);
    top->addWidget(escalation_);
    top->addLayout(buttons);
    top->addWidget(status_);
    resize(520, 400);
    // Both lists are still empty here, so all four move buttons start disabled until NewMode fills
    // the available list.
    UpdateMoveButtons();
}

void TFormContactGroupsSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only shows the program causes, such as a call to show(), reset the form. A show that comes
    // from the window system, such as restoring a minimized window, keeps the edit in progress.
    if (!e->spontaneous()) FormShow();
}

void TFormContactGroupsSettings::closeEvent(QCloseEvent* e) {
    // The chooser is its own dialog window beside the form, so it is hidden here rather than left
    // open on its own.
    if (chooser_ != nullptr) chooser_->hide();
    QDialog::closeEvent(e);
}

void TFormContactGroupsSettings::Status(const QString& text) { settingsforms::ShowStatus(host_, status_, text); }

void TFormContactGroupsSettings::FormShow() { NewMode(); }

// Returns to new mode: no group id, empty name and selection, and every contact in the available
// list sorted by name. Delete is disabled because nothing is loaded to delete.
void TFormContactGroupsSettings::NewMode() {
    groupId_ = 0;
    name_->clear();
    selected_->clear();
    available_->clear();
    save_->setText(QStringLiteral("Save New"));
    delete_->setEnabled(false);
    try {
        // The query and the escalation reload share one try; a failure is reported and the rest of
        // the reset below still runs.
        for (const DbRow& r : Database().Query("SELECT name FROM contact_person ORDER BY name"))
            available_->addItem(FromUtf8(r.Get("name")));
        escalation_->Reload(0);
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90302", e);
    }
    // No group is loaded, so a later save has no stored second group that it must overwrite.
    escalationStored_ = false;
    UpdateMoveButtons();
}

// Each direction is enabled only while its source list has items.
void TFormContactGroupsSettings::UpdateMoveButtons() {
    add_->setEnabled(available_->count() > 0);
    addAll_->setEnabled(available_->count() > 0);
    remove_->setEnabled(selected_->count() > 0);
    removeAll_->setEnabled(selected_->count() > 0);
}

void TFormContactGroupsSettings::MoveSelected(bool toSelected) {
    QListWidget* from = toSelected ? available_ : selected_;
    QListWidget* to = toSelected ? selected_ : available_;
    // i advances only when an item stays, because takeItem shifts later rows up. With A
    // (selected), B, C (selected): A is taken at row 0, B stays at row 0, then C is taken at row
    // 1.
    for (int i = 0; i < from->count();) {
        if (from->item(i)->isSelected()) {
            QListWidgetItem* item = from->takeItem(i);
            // Clears the selection so the moved item does not arrive selected and go straight back
            // on the next opposite move.
            item->setSelected(false);
            // Moved items are appended, so the target keeps their source order but is not
            // re-sorted by name.
            to->addItem(item);
        } else {
            ++i;
        }
    }
    UpdateMoveButtons();
}

void TFormContactGroupsSettings::MoveAll(bool toSelected) {
    QListWidget* from = toSelected ? available_ : selected_;
    QListWidget* to = toSelected ? selected_ : available_;
    while (from->count() > 0) {
        // Always taking row 0 keeps the source order in the target.
        QListWidgetItem* item = from->takeItem(0);
        item->setSelected(false);
        to->addItem(item);
    }
    UpdateMoveButtons();
}

void TFormContactGroupsSettings::OpenChooser() {
    // The chooser is created once, owned by this form, with a callback into LoadGroup, and then
    // reused.
    if (chooser_ == nullptr) {
        chooser_ = new TFormContactGroupsSettingsSelect(
            [this](long long id, const QString& name) { LoadGroup(id, name); },
            this);
    }
    // Refilled on every open so groups saved or deleted since the last open appear.
    chooser_->FillList();
    // Places the chooser 330 by 50 pixels from the form's outer top-left corner.
    chooser_->move(frameGeometry().topLeft() + QPoint(330, 50));
    chooser_->show();
    chooser_->raise();
}

// Reads the members, the remaining contacts and the escalation row into locals first; the name
// field and lists change only after every query has succeeded.
bool TFormContactGroupsSettings::LoadGroup(long long id, const QString& name) {
    ZUVOzedovUzivara& db = Database();
    QStringList chosen, rest;
    try {
        // Members come from joining contact_person_group with contact_person on the person id.
        const DbResult members = db.Query(
            "SELECT a.contact_group_id AS contact_group_id,a.contact_person_id AS contact_person_id,b.name AS name "
            "FROM contact_person_group AS a, contact_person AS b WHERE a.contact_person_id=b.id AND "
            "a.contact_group_id=" +
            std::to_string(id));
        // Holds member names in their stored UTF-8 form to keep members out of the available list.
        // For example, members {Ann} and people {Ann, Bob} leave Bob as the only available
        // contact.
        std::set<std::string> taken;
        for (const DbRow& r : members) {
            chosen << FromUtf8(r.Get("name"));
            taken.insert(r.Get("name"));
        }
        for (const DbRow& r : db.Query("SELECT name FROM contact_person ORDER BY name"))
            if (!taken.count(r.Get("name"))) rest << FromUtf8(r.Get("name"));
        const DbResult escalation = db.Query(
            "SELECT escalation_group_id,escalation_delay FROM contact_group WHERE id=" + std::to_string(id));
        // The box is reloaded for this id first, then shown with the stored second group and delay
        // only when the contact_group row exists.
        escalation_->Reload(id);
        if (!escalation.empty()) {
            escalation_->Show(escalation[0].GetInt("escalation_group_id"),
                              static_cast<int>(escalation[0].GetInt("escalation_delay")));
        }
        // Tells a later save whether it must write the columns even if the user has removed the
        // second group.
        escalationStored_ = escalation_->SecondGroup() != 0;
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90303", e);
        return false;   // reported; the form stays as it was
    }
    groupId_ = id;
    name_->setText(name);
    selected_->clear();
    selected_->addItems(chosen);
    available_->clear();
    available_->addItems(rest);
    // From here save updates this id and delete is allowed.
    save_->setText(QStringLiteral("Save Update"));
    delete_->setEnabled(true);
    UpdateMoveButtons();
    const QString editing = QStringLiteral("You can update or delete this contract group.");
    status_->showMessage(editing);
    // editing_ receives the same text shown in the form's status bar.
    editing_.Begin(editing);
    return true;
}

// Returns false when validation fails, the name is taken or an error was reported. Otherwise it
// has written the name, the memberships and, where needed, the escalation columns.
bool TFormContactGroupsSettings::TntButtonSaveClick() {
    if (name_->text().isEmpty()) {
        dialogs::Information(this, QStringLiteral("Group Name is compulsory field."));
        name_->setFocus();
        return false;
    }
    if (selected_->count() == 0) {
        dialogs::Information(this, QStringLiteral("Please select contact person."));
        available_->setFocus();
        return false;
    }
    ZUVOzedovUzivara& db = Database();
    const std::string name = Utf8(name_->text());
    long long newId = 0;
    try {
        // Counts other groups with this name; in update mode the group's own row is excluded, so
        // keeping its name is allowed.
        std::string count = "Select count(*) as numOfRecord from contact_group where name=" + db.Quote(name);
        if (groupId_ != 0) count += " and id<>" + std::to_string(groupId_);
        const DbResult r = db.Query(count);
        if (!r.empty() && r[0].GetInt("numOfRecord") > 0) {
            name_->setFocus();
            dialogs::Information(this, QStringLiteral("Group Name must be unique."));
            return false;
        }
        if (groupId_ == 0)
            db.Execute("INSERT INTO contact_group (name) VALUES (" + db.Quote(name) + ")");
        else
            db.Execute("UPDATE contact_group SET name=" + db.Quote(name) + " WHERE id=" + std::to_string(groupId_));
        // Memberships are rebuilt from scratch: the rows for groupId_ are removed and the selected
        // list is inserted again below.
        db.Execute("DELETE FROM contact_person_group WHERE contact_group_id=" + std::to_string(groupId_));
        // The id is found by name, which the check above kept unique. For a new group it is the id
        // the insert just created.
        const DbResult idRow = db.Query("Select id from contact_group where name=" + db.Quote(name));
        if (idRow.empty()) throw DatabaseError("The contact group was not found after saving.");
        newId = idRow[0].GetInt("id");
        for (int i = 0; i < selected_->count(); ++i) {
            const DbResult person =
                db.Query("Select id from contact_person where name=" + db.Quote(Utf8(selected_->item(i)->text())));
            if (person.empty()) continue;   // deleted meanwhile
            db.Execute("INSERT INTO contact_person_group (contact_person_id,contact_group_id) VALUES (" +
                       std::to_string(person[0].GetInt("id")) + "," + std::to_string(newId) + ")");
        }
        // The second group and its delay; a group without one keeps the columns' "off" values.
        if (escalation_->SecondGroup() != 0 || escalationStored_) {
            db.Execute("UPDATE contact_group SET escalation_group_id=" + std::to_string(escalation_->SecondGroup()) +
                       ",escalation_delay=" + std::to_string(escalation_->DelayMinutes()) +
                       " WHERE id=" + std::to_string(newId));
            escalationStored_ = escalation_->SecondGroup() != 0;
        }
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90300", e);
        return false;
    }
    // An update stays in update mode on the same group; a new group resets the form so another can
    // be entered.
    if (groupId_ != 0) {
        groupId_ = newId;
        Status(QStringLiteral("The contact group has been updated."));
    } else {
        NewMode();
        Status(QStringLiteral("New contact group has been saved."));
    }
    if (host_ != nullptr) host_->ContactsChanged();
    return true;
}

bool TFormContactGroupsSettings::TntButtonDeleteClick() {
    // Nothing to delete in new mode.
    if (groupId_ == 0) return false;
    ZUVOzedovUzivara& db = Database();
    try {
        // Memberships go first, then the group row, then the references from other groups'
        // escalation.
        db.Execute("DELETE FROM contact_person_group WHERE contact_group_id=" + std::to_string(groupId_));
        db.Execute("DELETE FROM contact_group WHERE id=" + std::to_string(groupId_));
        // Groups that escalated to this one escalate no more.
        db.Execute("UPDATE contact_group SET escalation_group_id=0 WHERE escalation_group_id=" +
                   std::to_string(groupId_));
    } catch (const std::exception& e) {
        settingsforms::ReportError(this, "ERR90301", e);
        return false;
    }
    NewMode();
    Status(QStringLiteral("The contact group has been deleted."));
    if (host_ != nullptr) host_->ContactsChanged();
    return true;
}

void TFormContactGroupsSettings::TntButtonClearClick() {
    // Clearing is a full return to new mode, including reloading the available contacts.
    NewMode();
    Status(QStringLiteral("The fields have been cleared."));
}

void TFormContactGroupsSettings::TntButtonCancelClick() {
    if (host_ != nullptr) host_->ShowStatus(QStringLiteral("Updating option settings cancel."));
    close();
}

} // namespace velmora
