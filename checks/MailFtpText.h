#pragma once
// Result texts and text hygiene shared by the SMTP, POP3, IMAP and FTP checks.
//
// Every result begins with the target, "[" + host + ":" + port, as the other checks do.
// Text that comes from the server (a refused reply, a greeting) passes through CleanText
// (ResultText.h) before it goes into a result.
#include "checks/ResultText.h"

#include <string>
#include <string_view>

namespace velmora::mailftp {

// The protocol names as they appear in the results.
inline constexpr std::string_view kSmtp = "SMTP";
inline constexpr std::string_view kPop3 = "POP3";
inline constexpr std::string_view kImap = "IMAP4";
inline constexpr std::string_view kFtp = "FTP";

// "[host:port <proto> Connection Error:" + ending, where ending is the connect-error
// classification ("ERR10003 Invalid Host/IP]", or a trimmed message followed by "]").
std::string ConnectErrorResult(std::string_view host, std::string_view port,
                               std::string_view proto, std::string_view ending);
// "[host:port <proto> Connection Error]": not connected, though nothing raised an error.
std::string NotConnectedResult(std::string_view host, std::string_view port, std::string_view proto);
// "[host:port <proto> Connection Succeed]"
std::string SucceedResult(std::string_view host, std::string_view port, std::string_view proto);
// " [" + label + the trimmed message + "]", e.g. " [SMTP Authentication Error:...]".
std::string AppendedError(std::string_view label, std::string_view message);

} // namespace velmora::mailftp
