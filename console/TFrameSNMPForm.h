#pragma once
// The parameter frame of the "SNMP" check type (shared by the wizard and the update form):
// the agent, the OID, the version with its community or v3 user, and the comparison.
#include "console/TFrameServiceForm.h"

namespace velmora {

class TFrameSNMPForm : public TFrameServiceForm {
    Q_OBJECT

public:
    explicit TFrameSNMPForm(QWidget* parent = nullptr);

    void Reset() override;
    void Load(const ServiceRow& row) override;

private:
    // The community for v1/v2c, the user and its protocols for v3.
    void RefreshVersion();

    QComboBox* version_ = nullptr;
    std::vector<QWidget*> communityFields_, v3Fields_;
};

} // namespace velmora
