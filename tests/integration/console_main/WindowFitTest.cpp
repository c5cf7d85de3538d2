// The console on a screen of 1024 x 768: a size saved on a larger screen is clamped, every
// form fits with its buttons reachable, the main list shows the Result column, the menu bar's
// mnemonics are unique, Close asks while monitoring runs, and the keys of the lists and the
// login window. Screenshots go to <build>/screenshots/.
#include "ConsoleWindowFixture.h"

#include "console/TFormAlarmingSettingsPro.h"
#include "console/TFormChartings.h"
#include "console/TFormContactGroupsSettings.h"
#include "console/TFormContactSettings.h"
#include "console/TFormLoginDB.h"
#include "console/TFormScheduling.h"
#include "console/TFormSettings.h"
#include "console/TFormSetupScheduling.h"
#include "console/TFormUpdateScheduling.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <set>

using namespace velmora;

namespace {

// Adds to the console fixture only a lookup of the primary screen's usable area. The first test
// asserts that this area is 1024 x 768 before it relies on it.
class WindowFitTest : public test::ConsoleWindowTest {
protected:
    // availableGeometry leaves out the areas the platform reserves, so a window contained in it is
    // fully usable and not merely on the screen.
    static QRect Avail() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The mnemonic letter of a caption ("Vel&mora" -> 'm'); 0 when there is none.
QChar Mnemonic(const QString& text) {
    // The loop stops one character short of the end because a trailing '&' has no letter after it.
    // For example, "Save&" finds no mnemonic and returns the null QChar.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            // A doubled "&&" is a literal ampersand in a Qt caption, so both characters are
            // skipped. "Tom && Jerry" yields nothing, while "A&&B &Close" passes the pair at
            // positions 1 and 2, reaches the '&' at position 5 and returns 'c'.
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            // The letter is lowered so that 'M' and 'm' count as the same key when uniqueness is
            // checked.
            return text[i + 1].toLower();
        }
    }
    // A null QChar lets callers tell "no mnemonic" apart from every letter through isNull().
    return QChar();
}

TEST_F(WindowFitTest, ASizeSavedOnALargerScreenIsClampedAndTheResultColumnStaysInView) {
    ASSERT_EQ(Avail().size(), QSize(1024, 768));
    TInitSettings& s = InitSettings();
    s.FirstRun = false;
    // These are saved sizes as if from a larger monitor: 1580 x 950 is bigger than 1024 x 768 in
    // both directions, so the window must be clamped on start.
    s.WindowWidth = 1580;
    s.WindowHeight = 950;
    // Long names and URLs make the earlier columns wide. If those columns simply grew with their
    // text, the Result column would end up right of the viewport.
    for (int i = 0; i < 3; ++i) {
        AddService("Core router in the north building, second floor rack " + std::to_string(i) +
                       " (backup line, contact: network operations)",
                   "URL", "http://intranet-portal-" + std::to_string(i) +
                              ".example.internal/very/long/path/to/the/status/page?with=query", "80");
    }
    Start();
    QApplication::processEvents();
    // frameGeometry includes the window frame, so the whole window, title bar included, must fit
    // after clamping.
    EXPECT_TRUE(Avail().contains(menu->frameGeometry())) << menu->frameGeometry().x() << ","
                                                          << menu->frameGeometry().y();
    QTreeWidget* list = menu->ServiceListView();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Result (the last logical column) is drawn inside the list's view, whatever the titles.
    const int result = list->columnCount() - 1;
    // This is the right edge in viewport coordinates, the section start plus its width. For
    // example, a section at 900 with width 100 ends at 1000, which must not exceed the viewport
    // width.
    const int right = list->header()->sectionViewportPosition(result) + list->header()->sectionSize(result);
    // A negative position would mean the list is scrolled horizontally past the start of the
    // column.
    EXPECT_GE(list->header()->sectionViewportPosition(result), 0);
    EXPECT_LE(right, list->viewport()->width());
    // The long texts are elided; the whole text is the cell's tooltip.
    EXPECT_EQ(list->topLevelItem(0)->toolTip(1), list->topLevelItem(0)->text(1));
    Shot(*menu, "main-window-1024x768");
}

// Twelve services give the update form's list enough rows for the numeric sort below to be
// meaningful.
TEST_F(WindowFitTest, EveryFormFitsTheScreenWithItsButtonsReachable) {
    for (int i = 0; i < 12; ++i) {
        AddService("svc" + std::to_string(i), "TCP", "10.0.0." + std::to_string(i), "22");
    }
    Start();
    struct Case {
        const char* name;
        // Factories are used so that each form is built only in its turn, after Start(), and is
        // destroyed before the next one is made.
        std::function<QDialog*()> make;
    };
    const Case cases[] = {
        {"update services", [&] { return new TFormUpdateScheduling(menu.get(), menu.get()); }},
        {"new service wizard", [&] { return new TFormSetupScheduling(menu.get(), menu.get()); }},
        {"alarm settings", [&] { return new TFormAlarmingSettingsPro(menu.get(), menu.get()); }},
        {"contacts", [&] { return new TFormContactSettings(menu.get(), menu.get()); }},
        {"contact groups", [&] { return new TFormContactGroupsSettings(menu.get(), menu.get()); }},
        {"general settings", [&] { return new TFormSettings(menu.get(), menu.get()); }},
        {"scheduling", [&] { return new TFormScheduling(menu.get(), menu.get()); }},
        {"history and charts", [&] { return new TFormChartings(menu.get(), menu.get()); }},
        {"login", [&] { return new TFormLoginDB(Database(), nullptr, menu.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unique_ptr deletes each form at the end of its iteration even though menu is its
        // parent. Deleting a QObject removes it from its parent's children, so the form is not
        // deleted twice.
        std::unique_ptr<QDialog> form(c.make());
        form->show();
        // One event pass lets show() settle the geometry before it is measured.
        QApplication::processEvents();
        EXPECT_TRUE(Avail().contains(form->frameGeometry()))
            << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " at "
            << form->frameGeometry().x() << "," << form->frameGeometry().y();
        for (QPushButton* b : form->findChildren<QPushButton*>()) {
            // Buttons whose parent is a QTabBar are the tab bar's scroll arrows, not buttons of
            // the form. Hidden buttons need no reach.
            if (!b->isVisible() || b->parentWidget()->inherits("QTabBar")) continue;
            // Every visible button lies inside its form (a scrolled page may hold it lower).
            const QRect inForm(b->mapTo(form.get(), QPoint(0, 0)), b->size());
            // A button on a scroll page that is scrolled out of view has an empty visible region.
            // It may lie outside the form, as long as it is not a window of its own.
            const bool scrolled = b->visibleRegion().isEmpty() && !b->isWindow();
            EXPECT_TRUE(form->rect().contains(inForm) || scrolled) << b->text().toStdString();
        }
        // Only the update form gets the stricter check that its three action buttons are actually
        // visible, not merely inside its rect.
        if (std::string(c.name) == "update services") {
            auto* update = static_cast<TFormUpdateScheduling*>(form.get());
            for (const char* name : {"ButtonApply", "ButtonDelete", "ButtonCancel"}) {
                auto* b = update->findChild<QPushButton*>(name);
                ASSERT_NE(b, nullptr);
                EXPECT_FALSE(b->visibleRegion().isEmpty()) << name;
            }
            // ID sorts as a number.
            auto* list = update->findChild<QTreeWidget*>("ListServices");
            // This sorts by the ID column. As plain text, "10" would come before "2", so the list
            // must order IDs as numbers; the comparison below sorts the same texts by toLongLong
            // to get the expected order.
            list->sortItems(0, Qt::AscendingOrder);
            QStringList ids;
            for (int i = 0; i < list->topLevelItemCount(); ++i) ids << list->topLevelItem(i)->text(0);
            QStringList sorted = ids;
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return a.toLongLong() < b.toLongLong();
            });
            // The two lists are equal only if the list's own sort matched numeric order, e.g. 1,
            // 2, …, 12.
            EXPECT_EQ(ids, sorted);
            EXPECT_EQ(ids.size(), 12);
            Shot(*form, "update-services-1024x768");
        }
        form->hide();
    }
}

TEST_F(WindowFitTest, MnemonicsAreUniqueAndCloseAsksWhileMonitoringRuns) {
    Start();
    // The menu bar, and each menu, give every mnemonic once.
    std::set<QChar> bar;
    // Every top-level entry must have a mnemonic, and no letter may repeat. set::insert returns
    // false in .second when the letter is already present.
    for (QAction* a : menu->menuBar()->actions()) {
        const QChar m = Mnemonic(a->text());
        ASSERT_FALSE(m.isNull()) << a->text().toStdString();
        EXPECT_TRUE(bar.insert(m).second) << "menu bar: " << a->text().toStdString();
        if (QMenu* sub = a->menu()) {
            std::set<QChar> inMenu;
            for (QAction* item : sub->actions()) {
                const QChar k = Mnemonic(item->text());
                // Inside a submenu, separators and items without a mnemonic are skipped. Only the
                // menu bar requires a mnemonic on each entry.
                if (item->isSeparator() || k.isNull()) continue;
                EXPECT_TRUE(inMenu.insert(k).second)
                    << sub->title().toStdString() << ": " << item->text().toStdString();
            }
        }
    }
    // Close while the engine runs: a question; No keeps monitoring, Yes closes.
    ASSERT_TRUE(menu->MonitoringRuns());
    // The answer is queued before triggering Close, so the question that Close asks takes it
    // instead of waiting for a user.
    dialogs::QueueAnswer(QMessageBox::No);
    menu->ActionClose->trigger();
    // ShownMessages keeps growing: one message after the first Close and two after the second.
    // This shows that each Close asked exactly once.
    ASSERT_EQ(dialogs::ShownMessages().size(), 1u);
    EXPECT_EQ(dialogs::ShownMessages().front().kind, "question");
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->MonitoringRuns());
    dialogs::QueueAnswer(QMessageBox::Yes);
    menu->ActionClose->trigger();
    EXPECT_EQ(dialogs::ShownMessages().size(), 2u);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(menu->MonitoringRuns());
}

TEST_F(WindowFitTest, ReturnOpensTheRowShiftF10ItsMenuAndEscapeCancelsTheLogin) {
    const long long id = AddService("web", "TCP", "10.0.0.1", "80");
    Start();
    QTreeWidget* list = menu->ServiceListView();
    ASSERT_TRUE(menu->SelectService(id));
    // Return acts on the list's current item while the list has focus, so both are set.
    list->setCurrentItem(list->topLevelItem(0));
    list->setFocus();
    long long opened = -1;
    // The poll runs inside whatever event loop the opened form uses. It finds the form as the
    // active modal widget, records which service it loaded and rejects it, so control returns to
    // the test.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* f = qobject_cast<TFormUpdateScheduling*>(QApplication::activeModalWidget())) {
            poll.stop();
            opened = f->LoadedId();
            f->reject();
        }
    });
    poll.start();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(opened, id);

    // Back in the main window (the update form had the focus).
    QApplication::setActiveWindow(menu.get());
    list->setFocus();
    // Activation and focus changes arrive through events, so the code waits up to two seconds for
    // the list to really hold the focus before sending keys.
    ASSERT_TRUE(RunUntil([&] { return list->hasFocus(); }, std::chrono::seconds(2)));
    // Shift+F10 is the keyboard request for a context menu. The popup must open for the current
    // row, and CommandRowId must report that same row.
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menu->PopupMenuService->isVisible());
    EXPECT_EQ(menu->CommandRowId(), id);
    // The popup is hidden so it does not stay open over the login window tested next.
    menu->PopupMenuService->hide();

    // Escape on the login window does what Cancel does: the console ends.
    TFormLoginDB login(Database(), nullptr);
    bool canceled = false;
    login.onCancel = [&] { canceled = true; };
    login.show();
    QApplication::setActiveWindow(&login);
    ASSERT_TRUE(RunUntil([&] { return login.isActiveWindow(); }, std::chrono::seconds(2)));
    // Escape goes to the focused child when there is one, as a real key press would. Otherwise it
    // goes to the window itself.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &login;
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_TRUE(canceled);
    EXPECT_FALSE(login.isVisible());
}

} // namespace
