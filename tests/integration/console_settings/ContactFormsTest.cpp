// Contacts, contact groups and the group chooser against velmoradb: validation and
// uniqueness texts, insert/update/delete, group membership, exact storage of any text.
#include "ConsoleSettingsTest.h"

#include "console/TEscalationBox.h"
#include "console/TFormContactGroupsSettings.h"
#include "console/TFormContactGroupsSettingsSelect.h"
#include "console/TFormContactSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

using namespace velmora;
using namespace velmora::test;

namespace {

class ContactForms : public ConsoleDbTest {
protected:
    // Every call sets all five fields, and the optional ones default to empty, so values left over
    // from an earlier case are always overwritten. For example, the SMS text of one refused case
    // does not carry into the next one.
    void Fill(QWidget& form, const QString& name, const QString& email, const QString& sms = {},
              const QString& pager = {}, const QString& details = {}) {
        Child<QLineEdit>(form, "TntEditName")->setText(name);
        Child<QLineEdit>(form, "TntEditDetails")->setText(details);
        Child<QLineEdit>(form, "TntEditEmail")->setText(email);
        Child<QLineEdit>(form, "TntEditSMS")->setText(sms);
        Child<QLineEdit>(form, "TntEditPagerID")->setText(pager);
    }
    // Looks only at top-level rows and compares the text in column 1, the column that shows the
    // person's name. It returns the first match, or null when no row has that name.
    QTreeWidgetItem* RowNamed(QWidget& form, const QString& name) {
        auto* list = Child<QTreeWidget>(form, "TntListViewContacts");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == name) return list->topLevelItem(i);
        return nullptr;
    }
    long long IdOf(const std::string& name) {
        return std::stoll(One("select id from contact_person where name=" + Database().Quote(name)));
    }
    // Collects the item texts in the order the list shows them, so the tests can compare both the
    // contents and the sort order.
    static QStringList Items(QListWidget* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }
};

} // namespace

// One form instance is reused from start to end, so each step begins from whatever state the
// previous save, load or clear left behind.
TEST_F(ContactForms, ValidationUniquenessAndUpdates) {
    TFormContactSettings form(&host);
    form.show();
    auto* status = Child<QStatusBar>(form, "TntStatusBar");

    struct Refused {
        QString name, email, sms, pager, message;
    } refused[] = {
        {"", "a@x.test", "", "", "information: Person Name is compulsory field."},
        {"Nobody", "", "", "", "information: Please provide either Email, SMS or PagerID."},
        {"Eve", "a@x.test>\r\nRCPT TO:<b@y.test", "", "", "information: Email must not contain a line break or NUL character."},
        {"Eve", "", "0123\n4", "", "information: SMS must not contain a line break or NUL character."},
        {"Eve", "", "", "77\r\nMESS x", "information: PagerID must not contain a line break or NUL character."},
    };
    // Each refused input must make the save return false and show exactly one information dialog.
    // TakeMessages also forgets that dialog, so the next case is checked against its own message
    // alone.
    for (const auto& c : refused) {
        Fill(form, c.name, c.email, c.sms, c.pager);
        EXPECT_FALSE(form.TntButtonSaveClick());
        EXPECT_EQ(TakeMessages(), QStringList{c.message});
    }
    // None of the refused attempts may have reached the table.
    EXPECT_EQ(One("select count(*) from contact_person"), "0");

    Fill(form, "Ann", "ann@x.test");
    ASSERT_TRUE(form.TntButtonSaveClick());
    EXPECT_EQ(status->currentMessage(), QStringLiteral("New contact person has been saved."));
    // After a successful insert, the form's fields are emptied for the next entry.
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditName")->text(), QString());
    // The server's collation ignores case: "ann" is taken.
    Fill(form, "ann", "other@x.test");
    // This is refused even though the e-mail differs. The name check happens before anything is
    // written.
    EXPECT_FALSE(form.TntButtonSaveClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Person Name must be unique."});

    // Only a pager id is enough; a quote, a backslash and non-ASCII text are stored as typed.
    const QString odd = QStringLiteral("O\"Brien \\ Zoë 田中");
    // The e-mail and SMS are empty here. The pager id alone meets the "Email, SMS or PagerID"
    // rule.
    Fill(form, odd, "", "", "PG-7", "it's \"odd\"");
    ASSERT_TRUE(form.TntButtonSaveClick());
    // The database's own text is compared, so quoting and escaping on the way in must leave the
    // value unchanged.
    EXPECT_EQ(One("select details from contact_person where pager_id='PG-7'"), "it's \"odd\"");
    EXPECT_EQ(One("select name from contact_person where pager_id='PG-7'"), odd.toStdString());

    // The newest row is on top; a double-click loads a row for updating.
    auto* list = Child<QTreeWidget>(form, "TntListViewContacts");
    // Only Ann and the odd name were stored; the refused attempts added no rows.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), odd);
    // Column 0 exists but is hidden. The visible name is in column 1, which is why RowNamed reads
    // that column.
    EXPECT_TRUE(list->isColumnHidden(0));
    form.EditRow(RowNamed(form, "Ann"));
    EXPECT_EQ(Child<QPushButton>(form, "TntButtonSave")->text(), QStringLiteral("Save Update"));
    EXPECT_TRUE(Child<QPushButton>(form, "TntButtonDelete")->isEnabled());
    // The hint goes to the host's status line, not to the form's own status bar.
    EXPECT_EQ(host.status.last(), QStringLiteral("You can update or delete this contract person."));
    // Its own name is not a clash; the new e-mail is stored on the same row.
    Child<QLineEdit>(form, "TntEditEmail")->setText("ann@new.test");
    ASSERT_TRUE(form.TntButtonSaveClick());
    EXPECT_EQ(status->currentMessage(), QStringLiteral("The contact person has been updated."));
    EXPECT_EQ(One("select email from contact_person where name='Ann'"), "ann@new.test");
    // The update changed the loaded row in place instead of adding a new one, so the count stays
    // at two.
    EXPECT_EQ(One("select count(*) from contact_person"), "2");
    // Renaming onto the other contact's name is refused.
    Child<QLineEdit>(form, "TntEditName")->setText(odd);
    EXPECT_FALSE(form.TntButtonSaveClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Person Name must be unique."});
    // At least one of the successful saves told the main window that the contacts had changed.
    EXPECT_TRUE(host.calls.contains("contacts"));

    // Clearing ends edit mode. The edited id goes back to 0 and delete is disabled again.
    form.TntButtonClearClick();
    EXPECT_EQ(form.EditedId(), 0);
    EXPECT_EQ(status->currentMessage(), QStringLiteral("The fields have been cleared."));
    EXPECT_FALSE(Child<QPushButton>(form, "TntButtonDelete")->isEnabled());
    Shot(form, "contacts");
}

// The name field holds what its column holds (50 characters): two names that differ only
// after that are the same name, and the second is refused as not unique instead of being
// cut by the server after the uniqueness check.
TEST_F(ContactForms, PersonNameIsLimitedToItsColumn) {
    TFormContactSettings form(&host);
    form.show();
    // Fifty copies of ü make the name exactly the limit, counted in characters. In UTF-8 each ü is
    // two bytes, so a byte-based limit would cut it at 25 characters.
    const QString stem(50, QChar(0x00fc));  // ü: the limit counts characters
    Fill(form, stem + "first", "a@x.test");
    // The extra "first" is cut off in the field itself, so only the 50-character stem is left.
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditName")->text(), stem);
    ASSERT_TRUE(form.TntButtonSaveClick());
    EXPECT_EQ(One("select name from contact_person"), stem.toStdString());
    // "second" is cut the same way, which leaves the very same stem as the stored name.
    Fill(form, stem + "second", "b@x.test");
    EXPECT_FALSE(form.TntButtonSaveClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Person Name must be unique."});
    EXPECT_EQ(One("select count(*) from contact_person"), "1");
}

// The contacts are inserted out of order (Carl, Ann, Bob) to show that the available list sorts
// them by name.
TEST_F(ContactForms, GroupsMembershipChooserAndContactDeletion) {
    for (const char* n : {"Carl", "Ann", "Bob"})
        Database().Execute(std::string("insert into contact_person (name,email) values ('") + n + "','" + n + "@x.test')");
    TFormContactGroupsSettings groups(&host);
    groups.show();
    auto* available = Child<QListWidget>(groups, "TntListBoxAvailable");
    auto* selected = Child<QListWidget>(groups, "TntListBoxSelected");
    EXPECT_EQ(Items(available), (QStringList{"Ann", "Bob", "Carl"}));
    EXPECT_FALSE(Child<QPushButton>(groups, "TntButtonRemove")->isEnabled());

    // With nothing filled in, the group name is checked before membership, so only the name
    // message appears.
    EXPECT_FALSE(groups.TntButtonSaveClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Group Name is compulsory field."});
    Child<QLineEdit>(groups, "TntEditGroupName")->setText("Night \"shift\"");
    EXPECT_FALSE(groups.TntButtonSaveClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Please select contact person."});

    // After sorting, index 0 is Ann and index 2 is Carl. Bob stays behind.
    available->item(0)->setSelected(true);   // Ann
    available->item(2)->setSelected(true);   // Carl
    Child<QPushButton>(groups, "TntButtonAdd")->click();
    EXPECT_EQ(Items(selected), (QStringList{"Ann", "Carl"}));
    EXPECT_EQ(Items(available), (QStringList{"Bob"}));
    ASSERT_TRUE(groups.TntButtonSaveClick());
    EXPECT_EQ(host.status.last(), QStringLiteral("New contact group has been saved."));
    // The id is kept as text because it is pasted straight into the SQL of later queries.
    const std::string gid = One("select id from contact_group where name='Night \"shift\"'");
    EXPECT_EQ(One("select count(*) from contact_person_group where contact_group_id=" + gid), "2");
    // After a successful save, the chosen members are cleared for a new group.
    EXPECT_EQ(selected->count(), 0);

    Database().Execute("insert into contact_group (name) values ('Alpha')");
    // Alpha is inserted behind the form's back, so the chooser must read the groups again when it
    // opens.
    groups.OpenChooser();
    TFormContactGroupsSettingsSelect* chooser = groups.Chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    // The chooser opens at a fixed offset of 330 by 50 pixels from the top-left of the groups
    // form's frame.
    EXPECT_EQ(chooser->pos(), groups.frameGeometry().topLeft() + QPoint(330, 50));
    // There are two groups. "Alpha" sorts before "Night "shift"", so the item at index 1 is the
    // group saved above.
    ASSERT_EQ(chooser->List()->count(), 2);
    EXPECT_EQ(chooser->List()->item(0)->text(), QStringLiteral("Alpha"));
    Shot(*chooser, "contact_group_chooser");
    // Taking an item hides the chooser and loads that group into the form for editing.
    chooser->TakeItem(chooser->List()->item(1));
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(groups.EditedId(), std::stoll(gid));
    // The members are sorted before comparing, because this test does not fix the order in which a
    // loaded group's members appear.
    QStringList members = Items(selected);
    members.sort();
    EXPECT_EQ(members, (QStringList{"Ann", "Carl"}));
    EXPECT_EQ(Items(available), (QStringList{"Bob"}));
    EXPECT_EQ(host.status.last(), QStringLiteral("You can update or delete this contract group."));
    Shot(groups, "contact_groups");

    // Saving again after taking one out leaves one link; a taken name is refused.
    selected->findItems("Carl", Qt::MatchExactly).at(0)->setSelected(true);
    Child<QPushButton>(groups, "TntButtonRemove")->click();
    EXPECT_EQ(Items(selected), QStringList{"Ann"});
    ASSERT_TRUE(groups.TntButtonSaveClick());
    EXPECT_EQ(host.status.last(), QStringLiteral("The contact group has been updated."));
    EXPECT_EQ(One("select count(*) from contact_person_group where contact_group_id=" + gid), "1");
    // "alpha" clashes with "Alpha" because the comparison ignores case.
    Child<QLineEdit>(groups, "TntEditGroupName")->setText("alpha");
    EXPECT_FALSE(groups.TntButtonSaveClick());
    EXPECT_EQ(TakeMessages(), QStringList{"information: Group Name must be unique."});

    // Deleting a contact takes it out of its group; the group stays.
    Database().Execute("insert into contact_person_group (contact_person_id,contact_group_id) values (" +
                       std::to_string(IdOf("Bob")) + "," + gid + ")");
    // Bob was linked to the group just above, so it has two links (Ann and Bob) before Ann is
    // deleted.
    TFormContactSettings contacts(&host);
    contacts.show();
    contacts.EditRow(RowNamed(contacts, "Ann"));
    ASSERT_TRUE(contacts.TntButtonDeleteClick());
    EXPECT_EQ(host.status.last(), QStringLiteral("The contact person has been deleted."));
    EXPECT_EQ(One("select count(*) from contact_person where name='Ann'"), "0");
    // Only Ann's link is removed. Bob's link and the group itself remain.
    EXPECT_EQ(Rows("select contact_person_id from contact_person_group where contact_group_id=" + gid).size(), 1u);
    EXPECT_EQ(One("select count(*) from contact_group where id=" + gid), "1");

    // Deleting the group removes its links.
    groups.LoadGroup(std::stoll(gid), "Night \"shift\"");
    ASSERT_TRUE(groups.TntButtonDeleteClick());
    EXPECT_EQ(host.status.last(), QStringLiteral("The contact group has been deleted."));
    EXPECT_EQ(One("select count(*) from contact_person_group"), "0");
    // The one group left is Alpha.
    EXPECT_EQ(One("select count(*) from contact_group"), "1");
    groups.close();
    // Closing the groups form also hides its chooser.
    EXPECT_FALSE(chooser->isVisible());
}

// Dropping the table makes the next insert fail on the server, not in the form's own checks.
TEST_F(ContactForms, DatabaseFailureShowsItsCodeAndKeepsTheFields) {
    TFormContactSettings form(&host);
    form.show();
    Database().Execute("drop table contact_person");
    Fill(form, "Dora", "d@x.test");
    EXPECT_FALSE(form.TntButtonSaveClick());
    const QStringList shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    // The error dialog begins with the code ERR90011, followed by the server's text.
    EXPECT_TRUE(shown[0].startsWith("error: ERR90011 : ")) << shown[0].toStdString();
    // A failed save keeps what was typed, so nothing has to be entered again.
    EXPECT_EQ(Child<QLineEdit>(form, "TntEditName")->text(), QStringLiteral("Dora"));
    // The same code is also written to the log kept by the test's AppDirScope.
    EXPECT_NE(scope.LogText().find("ERR90011 : "), std::string::npos);
}

// A group's second group and delay are stored with the group, shown again when it is loaded,
// and cleared when the group escalated to is deleted; a group without one keeps the "off" values.
TEST_F(ContactForms, GroupEscalationIsStoredShownAndCleared) {
    for (const char* n : {"Ann", "Bob"})
        Database().Execute(std::string("insert into contact_person (name,email) values ('") + n + "','" + n + "@x.test')");
    Database().Execute("insert into contact_group (name) values ('Leads')");
    const std::string leads = One("select id from contact_group where name='Leads'");
    TFormContactGroupsSettings groups(&host);
    groups.show();
    TEscalationBox* box = groups.Escalation();
    // The list offers "(none)" first, then every other group. Only Leads exists at this point.
    ASSERT_EQ(box->GroupList()->count(), 2); // "(none)" and Leads
    EXPECT_EQ(box->GroupList()->itemText(0), "(none)");

    Child<QLineEdit>(groups, "TntEditGroupName")->setText("Ops");
    // Adding every contact to the group meets the membership rule, so the save can succeed.
    Child<QPushButton>(groups, "TntButtonAddAll")->click();
    box->GroupList()->setCurrentIndex(box->GroupList()->findText("Leads"));
    box->Delay()->setValue(2);
    ASSERT_TRUE(groups.TntButtonSaveClick());
    // Ops stores Leads' id and a delay of 2. Joined by concat, they read "<id>/2".
    EXPECT_EQ(One("select concat(escalation_group_id,'/',escalation_delay) from contact_group where name='Ops'"),
              leads + "/2");
    // A group saved without escalation stores 0 as the group id and 0 as the delay.
    EXPECT_EQ(One("select concat(escalation_group_id,'/',escalation_delay) from contact_group where name='Leads'"), "0/0");
    // After the save, the box goes back to "(none)", as for a new group.
    EXPECT_EQ(box->SecondGroup(), 0); // back to a new group

    const std::string ops = One("select id from contact_group where name='Ops'");
    ASSERT_TRUE(groups.LoadGroup(std::stoll(ops), "Ops"));
    EXPECT_EQ(box->SecondGroup(), std::stoll(leads));
    EXPECT_EQ(box->DelayMinutes(), 2);
    // A group can never escalate to itself, so its own name is left out of the list.
    EXPECT_EQ(box->GroupList()->findText("Ops"), -1); // never itself

    ASSERT_TRUE(groups.LoadGroup(std::stoll(leads), "Leads"));
    EXPECT_EQ(box->SecondGroup(), 0);
    Child<QPushButton>(groups, "TntButtonAddAll")->click();
    ASSERT_TRUE(groups.TntButtonDeleteClick());
    // Deleting Leads resets the escalation of the group that pointed to it, and Ops' group id goes
    // back to 0.
    EXPECT_EQ(One("select escalation_group_id from contact_group where id=" + ops), "0");
}
