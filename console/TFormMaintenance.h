#pragma once
// The "Maintenance" window (Options menu): lists the current and future maintenance windows
// (and, on request, the ended ones), adds a window for a service, a host or every service —
// "from now for N hours", between two times, or weekly — edits the selected one and ends it
// now. Problems are shown in the window itself, in the words velmoractl uses.
#include "store/MaintenanceWindow.h"

#include <QDialog>

#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;

namespace velmora {

class ZUVOzedovUzivara;

class TFormMaintenance : public QDialog {
    Q_OBJECT

public:
    TFormMaintenance(ZUVOzedovUzivara& db, QWidget* parent = nullptr);

    // Reads the windows again into the list.
    void FillList();
    // The window the editor describes, or nothing with the problem shown.
    std::optional<MaintenanceWindow> EditedWindow();
    void AddClick();
    void SaveClick();
    void EndClick();
    // Whether a window was added, changed or ended while the window was open.
    bool Changed() const { return changed_; }
    const std::vector<MaintenanceWindow>& Windows() const { return windows_; }

    QTreeWidget* TreeWindows = nullptr;
    QCheckBox* CheckShowEnded = nullptr;
    QComboBox* ComboScope = nullptr; // "Service", "Host", "All services"
    QLineEdit* EditTarget = nullptr; // the service id or the host
    QRadioButton* RadioForHours = nullptr;
    QSpinBox* SpinHours = nullptr;
    QRadioButton* RadioFromTo = nullptr;
    QDateTimeEdit* EditFrom = nullptr;
    QDateTimeEdit* EditTo = nullptr;
    QRadioButton* RadioWeekly = nullptr;
    QCheckBox* CheckDays[7] = {}; // Monday .. Sunday
    QTimeEdit* EditAt = nullptr;
    QSpinBox* SpinDurationHours = nullptr;
    QLineEdit* EditReason = nullptr;
    QLabel* LabelMessage = nullptr;
    QPushButton* ButtonAdd = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonEnd = nullptr;
    QPushButton* ButtonClose = nullptr;

private:
    void LoadSelected();
    void ShowProblem(const QString& text);
    long long SelectedId() const;

    ZUVOzedovUzivara& db_;
    std::vector<MaintenanceWindow> windows_;
    bool changed_ = false;
};

} // namespace velmora
