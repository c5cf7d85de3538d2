// Return in each console form, typed with the keyboard (QTest) into one of its fields or on
// one of its buttons: it presses the form's OK/Apply/Save (or nothing), never "Default",
// "Select All", "Delete" or "Clear".
#include "console/TFormAlarmingSettingsPro.h"
#include "console/TFormChartings.h"
#include "console/TFormContactGroupsSettings.h"
#include "console/TFormContactGroupsSettingsSelect.h"
#include "console/TFormContactSettings.h"
#include "console/TFormLoginDB.h"
#include "console/TFormScheduling.h"
#include "console/TFormSettings.h"
#include "console/TFormSetupScheduling.h"
#include "console/TFormUpdateScheduling.h"
#include "tests/integration/console_settings/ConsoleSettingsTest.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

class ReturnKeyTest : public test::ConsoleDbTest {};

// The field Return is typed into: the first visible, enabled line edit, else another input.
QWidget* Field(QDialog& form) {
    for (auto* e : form.findChildren<QLineEdit*>()) {
        if (e->isVisible() && e->isEnabled()) return e;
    }
    for (auto* w : form.findChildren<QWidget*>()) {
        if (w->isVisible() && w->isEnabled() &&
            (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w) ||
             qobject_cast<QCheckBox*>(w))) {
            return w;
        }
    }
    return nullptr;
}

TEST_F(ReturnKeyTest, ReturnPressesOkOrApplyOrNothingInEveryForm) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        const char* returnButton;  // "" for none
    };
    const Case cases[] = {
        {"general settings", [&] { return std::make_unique<TFormSettings>(&host); }, "TntButtonOK"},
        {"scheduling", [&] { return std::make_unique<TFormScheduling>(&host); }, "TntButtonOK"},
        {"alarm settings", [&] { return std::make_unique<TFormAlarmingSettingsPro>(&host); }, "TntButtonOK"},
        {"contacts", [&] { return std::make_unique<TFormContactSettings>(&host); }, "TntButtonSave"},
        {"contact groups", [&] { return std::make_unique<TFormContactGroupsSettings>(&host); }, "TntButtonSave"},
        {"login", [&] { return std::make_unique<TFormLoginDB>(Database(), nullptr); }, "TntButtonConnect"},
        {"update services", [&] { return std::make_unique<TFormUpdateScheduling>(&host); }, "ButtonApply"},
        {"new service wizard",
         [&] {
             auto w = std::make_unique<TFormSetupScheduling>(&host);
             w->show();
             w->TntButtonNextClick(); // Step 1, with its fields
             return std::unique_ptr<QDialog>(std::move(w));
         },
         "ButtonNext"},
        {"history and charts", [&] { return std::make_unique<TFormChartings>(&host); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> form = c.make();
        form->show();
        QApplication::processEvents();
        // Only which button Return presses is looked at here: the buttons' own handlers are
        // taken off, each click is recorded instead.
        QStringList pressed;
        for (QPushButton* b : form->findChildren<QPushButton*>()) {
            QObject::disconnect(b, &QPushButton::clicked, nullptr, nullptr);
            QObject::connect(b, &QPushButton::clicked, form.get(),
                             [&pressed, b] { pressed << b->objectName() + "/" + b->text(); });
            b->setEnabled(true);
        }
        QWidget* field = Field(*form);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        const QString expected = c.returnButton;
        if (expected.isEmpty()) {
            EXPECT_TRUE(pressed.isEmpty()) << pressed.join(", ").toStdString();
        } else {
            ASSERT_EQ(pressed.size(), 2) << pressed.join(", ").toStdString();
            EXPECT_TRUE(pressed[0].startsWith(expected + "/")) << pressed[0].toStdString();
            EXPECT_EQ(pressed[0], pressed[1]);
        }
        // On a button with the focus, Return presses that button only (as a dialog's buttons
        // do) or, on the buttons that must never be pressed by it, nothing at all.
        static const QStringList never = {"Default", "Select All", "Clear All", "Delete", "Clear"};
        for (QPushButton* b : form->findChildren<QPushButton*>()) {
            if (!b->isVisible()) continue;
            pressed.clear();
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Return);
            const QString self = b->objectName() + "/" + b->text();
            if (never.contains(b->text())) {
                EXPECT_TRUE(pressed.isEmpty()) << "Return on " << b->text().toStdString()
                                               << " pressed " << pressed.join(", ").toStdString();
            } else {
                EXPECT_TRUE(pressed.isEmpty() || pressed == QStringList{self})
                    << "Return on " << b->text().toStdString() << " pressed "
                    << pressed.join(", ").toStdString();
            }
        }
        form->hide();
    }
}

// The odd rows of the update form's list, the contact list and the group chooser have the
// colour of the main window's lists.
TEST_F(ReturnKeyTest, OddRowsOfTheFormListsUseTheMainListsColour) {
    TFormUpdateScheduling update(&host);
    TFormContactSettings contacts(&host);
    TFormContactGroupsSettingsSelect chooser([](long long, const QString&) {});
    struct Case {
        QWidget* form;
        const char* list;
    } cases[] = {{&update, "ListServices"}, {&contacts, "TntListViewContacts"}, {&chooser, "TntListBoxGroups"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        auto* list = c.form->findChild<QAbstractItemView*>(c.list);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->alternatingRowColors()) << c.form->objectName().toStdString();
        EXPECT_EQ(list->palette().color(QPalette::AlternateBase), QColor(255, 205, 155))
            << c.form->objectName().toStdString();
    }
}

} // namespace
