#pragma once
// Keeps the console's windows on the screen: every window shown is made no larger than its
// screen's free area (the desktop less its panels) and moved inside it, so title bar and
// buttons stay reachable on a small screen. Forms taller than that scroll their pages.
#include <QTreeWidgetItem>

class QApplication;
class QScrollArea;
class QWidget;

namespace velmora {

// Installs the check on every window of the application (once; later calls do nothing).
void FitWindowsToScreen(QApplication& app);
// Resizes and moves one window into its screen's free area now.
void FitToScreen(QWidget& window);

// A form page inside a scroll area, so a form fits a small screen whatever its pages hold.
QScrollArea* Scrolled(QWidget* page);

// A list row whose cells sort as numbers where both cells hold whole numbers (an id column
// reads 337, 3369, 3370, 3371 and not 3371, 3370, 337, 3369), and as text otherwise.
class NumberSortItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

} // namespace velmora
