/*
 * Assembles the mail and FTP result texts by appending to the Target head; only ConnectErrorResult
 * leaves the closing bracket to the ending it is given.
 */
#include "MailFtpText.h"

#include "net/NetError.h"

namespace velmora::mailftp {

std::string ConnectErrorResult(std::string_view host, std::string_view port,
                               std::string_view proto, std::string_view ending) {
    std::string t = Target(host, port);
    t += " ";
    t += proto;
    t += " Connection Error:";
    t += ending;
    return t;
}

std::string NotConnectedResult(std::string_view host, std::string_view port, std::string_view proto) {
    std::string t = Target(host, port);
    t += " ";
    t += proto;
    t += " Connection Error]";
    return t;
}

std::string SucceedResult(std::string_view host, std::string_view port, std::string_view proto) {
    std::string t = Target(host, port);
    t += " ";
    t += proto;
    t += " Connection Succeed]";
    return t;
}

// The label is followed directly by the trimmed message: label "FTP Login Error:" and message "
// denied " give " [FTP Login Error:denied]".
std::string AppendedError(std::string_view label, std::string_view message) {
    std::string t = " [";
    t += label;
    t += net::Trim(message);
    t += "]";
    return t;
}

} // namespace velmora::mailftp
