// The fields of the rules every check applies after its dialogue, added to the end of each
// type's parameter frame.
#include "console/TFrameServiceForm.h"

namespace velmora {

void TFrameServiceForm::AddCheckRuleFields(bool tls) {
    AddNumber("response_limit_ms", "Response Time Limit (ms)", {});
    if (tls) {
        AddNumber("cert_warn_days", "Certificate Warning (days)", {});
    }
    if (type_ == QLatin1String("URL")) {
        AddText("content_match", "Content Match", {});
        AddYesNoCheck("content_match_regex", "Content Match is a Regular Expression", false);
        AddYesNoCheck("content_match_absent", "Page Must Not Contain It", false);
    }
    Reset();
}

} // namespace velmora
