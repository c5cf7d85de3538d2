/*
 * A group box pairing a combo of contact groups with a spin box of minutes. Reload lists "(none)"
 * (data 0) followed by the other groups, Show selects a stored choice, and SecondGroup and
 * DelayMinutes read the choice back. The constructor calls Reload(-1), which builds only the
 * "(none)" entry and never queries the database.
 */
#include "console/TEscalationBox.h"

#include "store/ZUVOzedovUzivara.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace velmora {

TEscalationBox::TEscalationBox(QWidget* parent) : QGroupBox("Escalation", parent) {
    setObjectName("GroupEscalation");
    group_ = new QComboBox(this);
    group_->setObjectName("ComboEscalationGroup");
    delay_ = new QSpinBox(this);
    delay_->setObjectName("SpinEscalationDelay");
    // The range is 0 to 10080 minutes, which is one week.
    delay_->setRange(0, 7 * 24 * 60);
    delay_->setSuffix(" min");
    auto* h = new QHBoxLayout(this);
    h->addWidget(new QLabel("Also alarm group", this));
    h->addWidget(group_, 1);
    h->addWidget(new QLabel("when a failure goes on for", this));
    h->addWidget(delay_);
    setToolTip("Alarms of a service that still fails after this many minutes also go to the "
               "second group, until the service recovers.");
    Reload(-1);
}

// Every call empties the combo and resets the delay to 0, so Show has to come after it.
void TEscalationBox::Reload(long long self) {
    group_->clear();
    group_->addItem("(none)", 0LL);
    delay_->setValue(0);
    if (self < 0) {
        return; // built before the database is asked
    }
    for (const DbRow& r : Database().Query("SELECT id,name FROM contact_group ORDER BY name")) {
        if (r.GetInt("id") != self) {
            group_->addItem(QString::fromStdString(r.Get("name")), r.GetInt("id"));
        }
    }
}

void TEscalationBox::Show(long long secondGroup, int delayMinutes) {
    // A stored group that is no longer listed falls back to "(none)".
    const int at = group_->findData(secondGroup);
    group_->setCurrentIndex(at < 0 ? 0 : at);
    delay_->setValue(delayMinutes);
}

long long TEscalationBox::SecondGroup() const { return group_->currentData().toLongLong(); }
int TEscalationBox::DelayMinutes() const { return delay_->value(); }

} // namespace velmora
