#include "SettingsFormsSupport.h"

#include "ConsoleHost.h"
#include "Dialogs.h"

#include "foundation/Messages.h"
#include "foundation/SystemLog.h"

#include <QAbstractItemView>
#include <QColor>
#include <QDialog>
#include <QPalette>
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include <exception>
#include <limits>

namespace velmora::settingsforms {

void ReportError(QWidget* parent, const char* code, const std::exception& e) {
    ReportError(parent, code, QString::fromUtf8(e.what()));
}

void ReportError(QWidget* parent, const char* code, const QString& errorText) {
    const std::string text = msg::Location(code, errorText.toStdString());
    WriteSystemLog(text, LogError);
    dialogs::Error(parent, QString::fromStdString(text));
}

namespace {

// Decides what Return presses in a form: the marked button from any field, a focused button
// itself unless it is one Return must never press; applied at once and again whenever the
// form is shown (pages and frames may have added buttons meanwhile).
class ReturnButtonGuard : public QObject {
public:
    ReturnButtonGuard(QDialog* form, QPushButton* button, std::initializer_list<QPushButton*> never)
        : QObject(form), form_(form), button_(button) {
        for (QPushButton* b : never) {
            never_.append(QPointer<QPushButton>(b));
            b->installEventFilter(this);
        }
        form->installEventFilter(this);
        Apply();
    }

    void Apply() {
        for (QPushButton* b : form_->findChildren<QPushButton*>()) {
            // Without a marked button no button may stand in for one (a dialog would take
            // its first such button); with one, a focused button takes Return for itself.
            b->setAutoDefault(button_ != nullptr && !IsNever(b));
            if (b != button_) {
                b->setDefault(false);
            }
        }
        if (button_ != nullptr) {
            button_->setDefault(true);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_) {
            if (event->type() == QEvent::Show || event->type() == QEvent::Polish) {
                Apply();
            }
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Return on a button that must never be pressed by it does nothing at all (it
            // does not fall through to the form's marked button either).
            return key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        return false;
    }

private:
    bool IsNever(const QPushButton* b) const {
        for (const auto& n : never_) {
            if (n == b) return true;
        }
        return false;
    }

    QDialog* form_;
    QPointer<QPushButton> button_;
    QList<QPointer<QPushButton>> never_;
};

} // namespace

void SetReturnButton(QDialog* form, QPushButton* button, std::initializer_list<QPushButton*> never) {
    // One guard a form: a later call replaces the earlier one.
    for (QObject* child : form->children()) {
        if (auto* old = dynamic_cast<ReturnButtonGuard*>(child)) {
            delete old;
            break;
        }
    }
    new ReturnButtonGuard(form, button, never);
}

void UseOddRowColour(QAbstractItemView* list) {
    list->setAlternatingRowColors(true);
    QPalette pal = list->palette();
    pal.setColor(QPalette::AlternateBase, QColor(255, 205, 155));
    list->setPalette(pal);
}

void ShowStatus(ConsoleHost* host, QStatusBar* bar, const QString& text) {
    if (bar != nullptr) bar->showMessage(text);
    if (host != nullptr) host->ShowStatus(text);
}

QPushButton* NewButton(QWidget* form, const QString& caption, const char* objectName) {
    auto* button = new QPushButton(caption, form);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

QStatusBar* NewStatusBar(QWidget* form, const char* objectName) {
    auto* bar = new QStatusBar(form);
    bar->setObjectName(QString::fromLatin1(objectName));
    bar->setSizeGripEnabled(false);
    return bar;
}

void WatchFocus(QWidget* form, QObject* filter, std::initializer_list<const QWidget*> except) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus) continue;
        bool skip = false;
        for (const QWidget* e : except) skip = skip || e == w;
        if (!skip) w->installEventFilter(filter);
    }
}

bool IsInteger(const QString& text) {
    return IsIntegerIn(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool IsIntegerIn(const QString& text, long long low, long long high) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    return ok && v >= low && v <= high;
}

bool IsPort(const QString& text) { return IsIntegerIn(text, 0, 65535); }

std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace velmora::settingsforms
