// The main window's status texts that belong to a form's action go with the action: replaced
// by the outcome when it ends, cleared when the form is closed without one, and another
// text put up meanwhile is left alone.
#include "ConsoleSettingsTest.h"

#include "console/ActionStatus.h"
#include "console/TFormContactSettings.h"
#include "console/TFormSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

class StatusTexts : public ConsoleDbTest {
protected:
    void SetUp() override {
        ConsoleDbTest::SetUp();
        InitSettings().ServiceExePath = scope.appDir() + "/bin/VelmoraProService";
    }
    AppDirScope scope;
    StandInSystemd units; // applying the settings registers or removes the unit
    RecordingHost host;
};

} // namespace

TEST_F(StatusTexts, AFormsTextIsReplacedWhenItEndsAndClearedWhenItIsLeft) {
    // Finished: the outcome replaces the text and stays after the form.
    {
        TFormSettings form(&host);
        form.show();
        EXPECT_EQ(host.StatusText(), QStringLiteral("Updating the settings."));
        Child<QLineEdit>(form, "TntEditHost")->setText(QStringLiteral("db.test"));
        ASSERT_TRUE(form.TntButtonOKClick());
    }
    EXPECT_EQ(host.StatusText(), QStringLiteral("Option settings saved."));

    // Left by the close box (or Escape): the text goes with the form.
    {
        TFormSettings form(&host);
        form.show();
        EXPECT_EQ(host.StatusText(), QStringLiteral("Updating the settings."));
        form.close();
    }
    EXPECT_EQ(host.StatusText(), QString());

    // A contact being edited when the form is closed.
    Database().Execute("insert into contact_person (name, email) values (\"Ann\", \"ann@x.test\")");
    {
        TFormContactSettings form(&host);
        form.show();
        auto* list = Child<QTreeWidget>(form, "TntListViewContacts");
        ASSERT_EQ(list->topLevelItemCount(), 1);
        form.EditRow(list->topLevelItem(0));
        EXPECT_EQ(host.StatusText(), QStringLiteral("You can update or delete this contract person."));
        form.close();
    }
    EXPECT_EQ(host.StatusText(), QString());

    // The engine's text that came meanwhile stays.
    {
        TFormSettings form(&host);
        form.show();
        host.ShowStatus(QStringLiteral("Service scheduling starts."));
        form.close();
    }
    EXPECT_EQ(host.StatusText(), QStringLiteral("Service scheduling starts."));
}

TEST_F(StatusTexts, AnActionsTextOnALabelEndsWithItsOutcomeOrGoes) {
    QLabel bar;
    const struct {
        const char* name;
        bool ends;         // the action ends by End() rather than by going out of scope
        QString outcome;   // "" for none
        QString otherText; // put up while the action runs ("" none)
        QString left;      // what the bar shows afterwards
    } cases[] = {
        {"finished with an outcome", true, "Export data completed successfully.", "", "Export data completed successfully."},
        {"failed, no outcome", true, "", "", ""},
        {"cancelled: left unfinished", false, "", "", ""},
        {"another text meanwhile", false, "", "The history is filtered.", "The history is filtered."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar.setText(QStringLiteral("earlier"));
        {
            ActionStatus action = ActionStatus::On(&bar);
            action.Begin(QStringLiteral("Data refresh."));
            EXPECT_EQ(bar.text(), QStringLiteral("Data refresh."));
            EXPECT_TRUE(action.Running());
            if (!c.otherText.isEmpty()) bar.setText(c.otherText);
            if (c.ends) action.End(c.outcome);
        }
        EXPECT_EQ(bar.text(), c.left);
    }
    // A label deleted before the action ends is not touched.
    auto gone = std::make_unique<QLabel>();
    ActionStatus action = ActionStatus::On(gone.get());
    action.Begin(QStringLiteral("Data refresh."));
    gone.reset();
    action.End();
}
