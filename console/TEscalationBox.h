#pragma once
// "Escalation" of a contact group: a second group that also gets the alarms of a service
// whose failures go on for the given minutes. The contact group form shows it below the lists.
#include <QGroupBox>

class QComboBox;
class QSpinBox;

namespace velmora {

class TEscalationBox : public QGroupBox {
    Q_OBJECT

public:
    explicit TEscalationBox(QWidget* parent);

    // The other groups to choose from ("(none)" first, chosen); `self` is the group shown (0
    // for a new one). Throws DatabaseError.
    void Reload(long long self);
    // Chooses the stored second group (0: none) and delay.
    void Show(long long secondGroup, int delayMinutes);
    long long SecondGroup() const;
    int DelayMinutes() const;

    QComboBox* GroupList() const { return group_; }
    QSpinBox* Delay() const { return delay_; }

private:
    QComboBox* group_ = nullptr;
    QSpinBox* delay_ = nullptr;
};

} // namespace velmora
