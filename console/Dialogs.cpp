/*
 * Routes every message box and file dialog through one shared State, so test code can decide the
 * outcome before the action runs. Questions and file dialogs take the front of their queue first.
 * Next, in headless mode, they return a fixed result. Only then does the real Qt dialog open.
 * Shown messages are recorded only while headless or while question answers are still queued.
 */
#include "Dialogs.h"

#include <QFileDialog>

namespace velmora::dialogs {

namespace {

struct State {
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> fileNames;
    std::deque<Shown> shown;
    bool headless = false;
    QString lastStart;
};

// A function-local static is built on first use and then shared by every function here for the
// rest of the process.
State& S() {
    static State s;
    return s;
}

// The record of shown messages serves the test hooks only: a console with real dialogs
// (left open for months) keeps none.
void Record(const char* kind, const QString& text) {
    // Record runs before Question takes its answer, so the question that uses the last queued
    // answer is still recorded.
    if (S().headless || !S().answers.empty()) {
        S().shown.push_back({kind, text});
    }
}

void Message(QWidget* parent, QMessageBox::Icon icon, const char* kind, const QString& text) {
    Record(kind, text);
    // When answers are queued but headless is off, the message is recorded and the real box still
    // opens.
    if (S().headless) {
        return;
    }
    QMessageBox box(icon, QStringLiteral("Velmora Pro"), text, QMessageBox::Ok, parent);
    box.exec();
}

// A queued name wins even when headless, and a queued "" reads as a cancel. With nothing queued,
// headless mode returns empty, which is also a cancel.
QString FileName(const std::function<QString()>& real) {
    if (!S().fileNames.empty()) {
        QString n = S().fileNames.front();
        S().fileNames.pop_front();
        return n;
    }
    if (S().headless) {
        return {};
    }
    return real();
}

} // namespace

void Error(QWidget* parent, const QString& text) {
    Message(parent, QMessageBox::Critical, "error", text);
}

void Warning(QWidget* parent, const QString& text) {
    Message(parent, QMessageBox::Warning, "warning", text);
}

void Information(QWidget* parent, const QString& text) {
    Message(parent, QMessageBox::Information, "information", text);
}

QMessageBox::StandardButton Question(QWidget* parent, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
    Record("question", text);
    // Answers are taken in the order queued: after QueueAnswer(Yes) then QueueAnswer(No), the
    // first Question returns Yes and the second No.
    if (!S().answers.empty()) {
        const auto a = S().answers.front();
        S().answers.pop_front();
        return a;
    }
    if (S().headless) {
        return QMessageBox::No;
    }
    return QMessageBox::question(parent, QStringLiteral("Velmora Pro"), text, buttons);
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start) {
    // The start folder is stored before the queue is consulted, so LastFileDialogStart also
    // reports file dialogs answered from the queue or skipped as headless.
    S().lastStart = start;
    // The lambda captures by reference, which holds only because FileName calls it before
    // returning.
    return FileName([&] { return QFileDialog::getOpenFileName(parent, caption, start, filter); });
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                     const QString& start) {
    S().lastStart = start;
    return FileName([&] { return QFileDialog::getSaveFileName(parent, caption, start, filter); });
}

QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& start) {
    S().lastStart = start;
    return FileName(
        [&] { return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::Options()); });
}

void QueueAnswer(QMessageBox::StandardButton answer) { S().answers.push_back(answer); }
void QueueFileName(const QString& name) { S().fileNames.push_back(name); }
const std::deque<Shown>& ShownMessages() { return S().shown; }
void ClearShown() { S().shown.clear(); }
void SetHeadless(bool headless) { S().headless = headless; }
const QString& LastFileDialogStart() { return S().lastStart; }

} // namespace velmora::dialogs
