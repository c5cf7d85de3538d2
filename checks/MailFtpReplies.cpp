/*
 * Parses and checks the replies of the mail and FTP checks, and turns errors into result endings.
 * Numeric replies are fed line by line into the net layer's parser under line and byte caps, and
 * then their code is checked. +OK/-ERR replies are first checked for a standalone status word,
 * then parsed by the net layer. A code or status the dialogue refuses becomes ReplyError; a
 * malformed reply becomes a Protocol NetError.
 */
#include "MailFtpReplies.h"

#include "MailFtpText.h"

#include <cctype>

namespace velmora::mailftp {

namespace {

bool ThreeDigits(const std::string& code) {
    // The unsigned char casts keep isdigit defined for bytes above 0x7F; "25" or "2a0" fail.
    return code.size() == 3 && std::isdigit(static_cast<unsigned char>(code[0])) &&
           std::isdigit(static_cast<unsigned char>(code[1])) &&
           std::isdigit(static_cast<unsigned char>(code[2]));
}

[[noreturn]] void Invalid(std::string_view what, const std::string& line) {
    // The offending line is quoted only after CleanText, with 200 as its length bound.
    throw net::NetError(net::NetErrorKind::Protocol,
                        std::string(what) + ": \"" + CleanText(line, 200) + "\"");
}

} // namespace

net::NumericReply ReadCodedReply(net::LineClient& client, const net::Deadline& deadline) {
    return ReadCodedReply([&] { return client.ReadLine(deadline); });
}

net::NumericReply ReadCodedReply(const std::function<std::string()>& nextLine) {
    net::NumericReplyParser parser;
    size_t bytes = 0;
    size_t lines = 0;
    for (;;) {
        std::string line = nextLine();
        bytes += line.size();
        // Both caps are tested after each line is counted, so the 1001st line, or a line taking
        // the total past 262,144 bytes, raises before the parser sees it.
        if (++lines > kMaxReplyLines || bytes > kMaxReplyBytes) {
            throw net::NetError(net::NetErrorKind::Protocol, "Reply too long.");
        }
        if (parser.Add(line)) {
            break;
        }
    }
    net::NumericReply reply = parser.Take();
    // Every line of a multi-line reply but the last may carry any text; the reply's code is
    // the last line's, and it must be a number.
    if (!ThreeDigits(reply.code)) {
        Invalid("Invalid reply without a reply code", reply.lines.back());
    }
    return reply;
}

net::NumericReply CodedCommand(net::LineClient& client, const std::string& line) {
    client.WriteLine(line);
    return ReadCodedReply(client);
}

void ExpectCode(const net::NumericReply& reply, std::initializer_list<int> codes) {
    const int n = reply.Number();
    for (int c : codes) {
        if (n == c) {
            return;
        }
    }
    std::string text = CleanText(reply.text);
    // A reply with blank text still yields a message: code 554 with no text gives "Unexpected
    // reply 554."
    if (net::Trim(text).empty()) {
        text = "Unexpected reply " + reply.code + ".";
    }
    throw ReplyError(text);
}

net::OkReply ReadOkOrErr(net::LineClient& client) { return OkOrErr(client.ReadLine()); }

net::OkReply OkOrErr(const std::string& line) {
    const auto starts = [&](std::string_view word) {
        if (line.size() < word.size()) {
            return false;
        }
        for (size_t i = 0; i < word.size(); ++i) {
            // The status words are in upper case, so "+ok" and "-Err" match as well.
            if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) {
                return false;
            }
        }
        // The status word stands alone: "+OKAY" is not "+OK".
        return line.size() == word.size() || line[word.size()] == ' ';
    };
    if (!starts("+OK") && !starts("-ERR")) {
        Invalid("Invalid reply, neither +OK nor -ERR", line);
    }
    return net::ParseOkReply(line);
}

net::OkReply ExpectOk(net::LineClient& client, const std::string& line) {
    client.WriteLine(line);
    net::OkReply reply = ReadOkOrErr(client);
    if (!reply.ok) {
        std::string text = CleanText(reply.text);
        if (net::Trim(text).empty()) {
            // A -ERR with no text still raises with a non-empty message.
            text = "-ERR";
        }
        throw ReplyError(text);
    }
    return reply;
}

void InstallTls(net::TcpClient& client, std::unique_ptr<net::TlsLayer> tls, net::TlsSettings settings) {
    if (tls) {
        tls->Configure(std::move(settings));
        client.SetTls(std::move(tls));
    }
}

void SendQuietly(net::LineClient& client, const std::string& line) noexcept {
    try {
        // Errors are swallowed, so a farewell sent after a failure cannot replace the error being
        // reported.
        if (client.Connected()) {
            client.WriteLine(line);
        }
    } catch (...) {
    }
}

std::string ErrorEnding(const std::exception& e) {
    if (dynamic_cast<const net::NetError*>(&e) != nullptr) {
        const std::string ending = net::ConnectErrorEnding(e);
        // The classified ending's closing bracket is taken off before cleaning and put back
        // afterwards, so cleaning and cutting cannot drop it: "ERR10003 Invalid Host/IP]" becomes
        // the cleaned "ERR10003 Invalid Host/IP" plus "]".
        return CleanText(ending.substr(0, ending.size() - 1)) + "]";
    }
    return net::Trim(CleanText(e.what())) + "]";
}

std::string ErrorMessage(const std::exception& e) { return net::Trim(CleanText(e.what())); }

} // namespace velmora::mailftp
