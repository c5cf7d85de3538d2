#pragma once
// Small pieces shared by the console's forms: reporting a database failure, the status bar
// and its texts, arming "Apply" on focus, integer fields.
#include <QString>

#include <exception>
#include <initializer_list>
#include <string>

class QAbstractItemView;
class QDialog;
class QObject;
class QPushButton;
class QWidget;
class QStatusBar;

namespace velmora {

class ConsoleHost;

namespace settingsforms {

// "<code> : <error>" in an error dialog and in the system log at Error level.
void ReportError(QWidget* parent, const char* code, const std::exception& e);
void ReportError(QWidget* parent, const char* code, const QString& errorText);
// The text in the form's status bar and, when there is a main window, in its status bar.
void ShowStatus(ConsoleHost* host, QStatusBar* bar, const QString& text);
// A push button of `form` with its caption and the object name the tests look for.
QPushButton* NewButton(QWidget* form, const QString& caption, const char* objectName);
// Return in a field of `form` presses `button` (its OK or Apply); nullptr: nothing. Return on
// a focused button presses that button, except on the `never` ones (Default, Select All,
// Delete ...), where it does nothing; without a marked button it presses no button at all.
// Space still presses the focused button. Buttons added to the form later are covered too.
void SetReturnButton(QDialog* form, QPushButton* button,
                     std::initializer_list<QPushButton*> never = {});
// A status bar for `form`, without a size grip, with the object name the tests look for.
QStatusBar* NewStatusBar(QWidget* form, const char* objectName);
// Installs `filter` on every control of `form` that takes focus, but not on `except`: the
// settings forms enable "Apply" when the user enters any field.
void WatchFocus(QWidget* form, QObject* filter, std::initializer_list<const QWidget*> except);
// The odd rows of a list in the colour of the main window's lists (red 255, green 205,
// blue 155), the others in the window colour.
void UseOddRowColour(QAbstractItemView* list);
// Whether the text is a whole decimal number (blanks around it allowed, sign allowed) that
// fits the settings' and tables' 32-bit integers ("3000000000" does not).
bool IsInteger(const QString& text);
// The same within [low, high].
bool IsIntegerIn(const QString& text, long long low, long long high);
// A TCP port number, 0 to 65535.
bool IsPort(const QString& text);
// The std::string of a QString (UTF-8) and back.
std::string Utf8(const QString& text);
QString FromUtf8(const std::string& text);

} // namespace settingsforms
} // namespace velmora
