/*
 * Builds the SNMP parameter frame on the shared field registry, with combo choices from the
 * store's SNMP lists. The community field and the v3 user fields are enabled only for their
 * version. Reset and Load re-run that refresh after the base class has set every field, including
 * the version.
 */
#include "console/TFrameSNMPForm.h"

#include "store/SnmpRules.h"

namespace velmora {

namespace {
// Keeps the store's order, so combo indexes follow the list.
QStringList Items(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out << QString::fromStdString(s);
    return out;
}
} // namespace

TFrameSNMPForm::TFrameSNMPForm(QWidget* parent) : TFrameServiceForm(QStringLiteral("SNMP"), parent) {
    AddText("ip", "Host", {}, "SNMP Host");
    AddNumber("port", "Port", "161", "SNMP Port");
    AddNumber("timeout", "Timeout (ms)", "5000", "SNMP Timeout");
    AddText("snmp_oid", "OID", {}, "SNMP OID");
    // Defaults to "2c", so after a reset the community field is on and the v3 fields are off.
    version_ = AddComboText("snmp_version", "Version", Items(SnmpVersions()), "2c");
    communityFields_ = {AddText("snmp_community", "Community", "public")};
    v3Fields_ = {AddText("snmp_user", "User"),
                 AddComboText("snmp_auth_protocol", "Authentication", Items(SnmpAuthProtocols()), "SHA"),
                 AddText("snmp_auth_password", "Authentication Password", {}, {}, 0, true),
                 AddComboText("snmp_priv_protocol", "Privacy", Items(SnmpPrivProtocols()), ""),
                 AddText("snmp_priv_password", "Privacy Password", {}, {}, 0, true)};
    AddComboText("snmp_operator", "Compare With", Items(SnmpOperators()), "");
    AddText("snmp_value", "Value");
    AddHint("The OID is numeric, e.g. 1.3.6.1.2.1.1.3.0 (sysUpTime). Without an operator any answer passes; "
            "<, <=, > and >= compare numbers, = and != numbers or text, contains text.");
    // Fires on user and programmatic changes alike.
    connect(version_, &QComboBox::currentTextChanged, this, [this] { RefreshVersion(); });
    Reset();
}

void TFrameSNMPForm::Reset() {
    TFrameServiceForm::Reset();
    RefreshVersion();
}

void TFrameSNMPForm::Load(const ServiceRow& row) {
    TFrameServiceForm::Load(row);
    RefreshVersion();
}

void TFrameSNMPForm::RefreshVersion() {
    // Only the text "3" counts as v3; any other version enables the community field.
    const bool v3 = version_->currentText() == "3";
    for (QWidget* w : communityFields_) w->setEnabled(!v3);
    for (QWidget* w : v3Fields_) w->setEnabled(v3);
}

} // namespace velmora
