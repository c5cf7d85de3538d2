/*
 * Keeps top-level windows inside their screen's free area. ScreenFitFilter sits on the
 * application, sees every Show event and passes plain windows and dialogs that are neither
 * maximized nor full screen to FitToScreen. FitToScreen first shrinks the window so that it and
 * its frame fit the area, then moves the frame inside it. Scrolled and NumberSortItem are small
 * helpers for forms and lists.
 */
#include "ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

namespace velmora {

namespace {

class ScreenFitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog) &&
                !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                FitToScreen(*w);
            }
        }
        // Returns false so that the window still gets its Show event; the filter only looks at it.
        return false;
    }
};

} // namespace

void FitToScreen(QWidget& window) {
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect avail = screen->availableGeometry();
    // The frame the window manager adds (none before the first show, or offscreen).
    const QRect frame = window.frameGeometry();
    // The frame's extra size is 0 when the window has no frame yet.
    const int extraW = std::max(0, frame.width() - window.width());
    const int extraH = std::max(0, frame.height() - window.height());
    // For example, a 1200×900 window with a 30-pixel title bar on an 800-pixel-high free area gets
    // h = min(900, 770) = 770.
    const int w = std::min(window.width(), avail.width() - extraW);
    const int h = std::min(window.height(), avail.height() - extraH);
    if (w != window.width() || h != window.height()) {
        // The window is never made smaller than its minimum size, so a larger minimum can still
        // overflow the screen.
        window.resize(std::max(w, window.minimumWidth()), std::max(h, window.minimumHeight()));
    }
    QRect g = window.frameGeometry();
    int x = g.x(), y = g.y();
    // right() is left + width − 1, hence the +1. For example, a free area from 0 to 1279, a frame
    // 1200 wide and x = 200 give x = 80.
    x = std::max(avail.left(), std::min(x, avail.right() - g.width() + 1));
    y = std::max(avail.top(), std::min(y, avail.bottom() - g.height() + 1));
    if (x != g.x() || y != g.y()) {
        window.move(x, y);
    }
}

void FitWindowsToScreen(QApplication& app) {
    // The filter is found again by its object name among the application's direct children, which
    // keeps a second call from adding another.
    if (app.findChild<ScreenFitFilter*>(QStringLiteral("ScreenFitFilter"), Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* filter = new ScreenFitFilter(&app);
    filter->setObjectName(QStringLiteral("ScreenFitFilter"));
    app.installEventFilter(filter);
}

QScrollArea* Scrolled(QWidget* page) {
    auto* area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

bool NumberSortItem::operator<(const QTreeWidgetItem& other) const {
    // With no tree, column 0 is compared.
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    bool a = false, b = false;
    const qlonglong x = text(column).toLongLong(&a);
    const qlonglong y = other.text(column).toLongLong(&b);
    // Only when both cells parse as whole numbers; "abc" against "12" falls back to comparing
    // text.
    if (a && b) {
        return x < y;
    }
    return QTreeWidgetItem::operator<(other);
}

} // namespace velmora
