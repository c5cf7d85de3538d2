/*
 * Turns import text into service rows and stores them one at a time. A CSV text is split into
 * lines, and each line is checked for its field count, split into fields and handed to
 * InsertImportedService. A service.xml text is parsed with pugixml, and each element child becomes
 * a ServiceRow with fixed alarm defaults that goes to InsertServiceRow. Both loops fill one
 * ImportOutcome: Refuse counts and notes a record that is not stored and the loop goes on, while a
 * missing file or a parse failure ends the import at once. ImportSummary and ImportReport turn the
 * outcome into text.
 */
#include "Import.h"

#include "ValueTables.h"
#include "ServiceRules.h"

#include "foundation/IniFile.h"
#include "foundation/Messages.h"
#include "foundation/Program.h"
#include "foundation/SystemLog.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora {

// Each CR, LF or CR LF closes one line, so an empty line between two ends stays as an empty
// string: "a\r\n\nb" gives "a", "" and "b". A final end adds no line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        lines.push_back(cur);
    }
    return lines;
}

// A field is taken only when a comma follows it, so the text after the last comma is dropped.
// "a,b,c" gives "a" and "b" and leaves the rest empty, while "a,b,c," also gives "c".
ImportRecord SplitImportLine(const std::string& line) {
    ImportRecord f;
    size_t start = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            break;  // this field and every later one read as empty
        }
        f[i] = line.substr(start, comma - start);
        start = comma + 1;
    }
    return f;
}

// "a,b,c" has 2 commas plus the text "c", so 3. "a,b,c," and "a,b,c, " both give 3, as a blank
// tail is no field. A line without a comma gives 1, or 0 when it is empty.
size_t ImportLineFieldCount(const std::string& line) {
    const size_t commas = static_cast<size_t>(std::count(line.begin(), line.end(), ','));
    const size_t last = line.rfind(',');
    const std::string_view tail =
        last == std::string::npos ? std::string_view(line) : std::string_view(line).substr(last + 1);
    const bool textAfter = tail.find_first_not_of(" \t") != std::string_view::npos;
    return commas + (textAfter ? 1 : 0);
}

namespace {

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return "";
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Whether the text is well-formed UTF-8 (the connection's character set).
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // A lead byte whose continuation bytes would run past the end fails: a two-byte lead as
        // the last byte has i + 1 equal to the size.
        if (i + extra >= text.size() && extra > 0) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

// A record that is not stored: counted, noted for the caller and logged with its reason.
void Refuse(ImportOutcome& out, const std::string& where, const std::string& reason, bool log) {
    ++out.skipped;
    out.notes.push_back(where + reason);
    if (log) {
        WriteSystemLog("Import of " + where + "not stored: " + reason, LogWarning);
    }
}

ImportOutcome CsvFailure(ImportOutcome out, const std::string& why, bool quiet) {
    // The dialog shows only on the console and when the caller has not asked for quiet. The system
    // log gets the message in every case, and `error` carries it with `why` added when there is
    // one.
    const std::string message(msg::ERR00507);
    if (IsConsole() && !quiet) {
        ShowErrorDialog(message);
    }
    WriteSystemLog(message, LogError);
    out.failed = true;
    out.error = why.empty() ? message : msg::WithError(message, why);
    return out;
}

} // namespace

ImportOutcome ImportCsvText(const std::string& textIn, ZUVOzedovUzivara& db,
                            const ImportControl& control) {
    ImportOutcome out;
    // A byte-order mark written by some editors is no part of the first field.
    std::string_view text = textIn;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::vector<std::string> lines = SplitLines(std::string(text));
    // The total counts every line, blank ones too; a blank line has no sixth field and so is
    // refused as having no host.
    out.total = static_cast<int>(lines.size());
    for (size_t n = 0; n < lines.size(); ++n) {
        // `done` is set before the cancel test, so a cancel reports exactly the lines already
        // handled; progress goes out before each line with that count.
        out.done = static_cast<int>(n);
        if (control.canceled && control.canceled()) {
            out.canceled = true;
            break;
        }
        if (control.progress) {
            control.progress(out.done, out.total);
        }
        const std::string where = "line " + std::to_string(n + 1) + ": ";
        // A comma inside a value (the layout has no quoting) shifts every later field: such
        // a line would be stored with its type, host and port taken from the wrong fields.
        if (const size_t count = ImportLineFieldCount(lines[n]); count > kImportFieldCount) {
            Refuse(out, where,
                   "wrong field count (" + std::to_string(count) + " fields, at most " +
                       std::to_string(kImportFieldCount) + "; a comma inside a value?)",
                   true);
            continue;
        }
        ImportRecord f = SplitImportLine(lines[n]);
        // An empty host, including a sixth field with no comma after it, is refused before the
        // database is asked.
        if (f[5].empty()) {
            Refuse(out, where, "no host (the sixth field is empty or missing)", true);
            continue;
        }
        f[5] = NormaliseHost(f[5]);
        std::string error;
        try {
            // An exception from the store is no refusal of this line: it ends the whole import as
            // a failure, and the returned outcome keeps the counts reached so far.
            if (InsertImportedService(f, &error, db)) {
                ++out.stored;
                continue;
            }
        } catch (const std::exception& e) {
            return CsvFailure(std::move(out), e.what(), control.quiet);
        }
        // The database has logged its reason (ERR00508); a line in another encoding gets
        // a hint, as the server's text only names the bytes.
        Refuse(out, where,
               "refused by the database: " + error +
                   (IsUtf8(lines[n]) ? "" : " (the line is not UTF-8 text)"),
               false);
    }
    // Only a finished run sets `done` to `total`; a canceled one keeps the count of handled lines.
    // The last progress call lets the caller show that end state.
    if (!out.canceled) {
        out.done = out.total;
    }
    if (control.progress) {
        control.progress(out.done, out.total);
    }
    return out;
}

ImportOutcome ImportCsvFile(const std::string& path, ZUVOzedovUzivara& db,
                            const ImportControl& control) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return CsvFailure({}, "Cannot open file \"" + path + "\".", control.quiet);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    // The input stream's own state tells whether the file could be opened; reaching its end is no
    // failure, and an empty file goes on as a text with no lines.
    if (!in && !in.eof()) {
        return CsvFailure({}, "Cannot read file \"" + path + "\".", control.quiet);
    }
    return ImportCsvText(ss.str(), db, control);
}

const std::vector<std::string>& ServiceXmlElements() {
    static const std::vector<std::string> names = {
        "service", "wmi_process_name", "wmi_share_folder", "port", "title", "auth_type", "tls_type",
        "username", "password", "schedule_by", "schedule_hour", "schedule_minute", "no_of_cons_alarm",
        "reset_to_zero", "keep_on_sending", "timeout", "read_timeout", "proxy_ip", "proxy_port",
        "proxy_username", "proxy_password", "command", "buffer_size", "url_method", "url_max_redirect",
        "url_cookie", "url_header_data", "url_content_encoding", "url_content_language",
        "url_content_type", "url_content_version", "url_user_agent", "url_referer", "url_accept",
        "url_accept_charSet", "url_accept_encoding", "url_accept_language", "smtp_mail_agent",
        "pop3_check_total_msg", "imap_mailbox", "ftp_is_passive", "ftp_account", "ftp_client_name",
        "ftp_client_version", "ftp_platform_description", "ftp_proxytype", "dns_query_type",
        "dns_request_ip_domain", "dns_expect_ip_domain", "nntp_group", "sntp_compare_time",
        "sntp_time_different", "rsh_host_username", "rsh_client_username", "database_name",
        "wmi_namespace", "wmi_freespace", "wmi_specified_drive", "ssl_enable", "ssl_method", "ssl_mode",
        "ssl_cert_file", "ssl_key_file", "ssl_root_cert_file", "ssl_cipher_list", "ssl_verify_depth",
        "ssl_verify_dirs", "ssl_peer", "ssl_once", "ssl_fail", "ip", "status",
    };
    return names;
}

ServiceRow ServiceXmlRow(const std::function<std::string(const std::string&)>& text) {
    ServiceRow row;
    // The two WMI elements are left out of the loop, as both feed the one column wmi_process_name,
    // which is chosen afterwards by the service type.
    for (const std::string& name : ServiceXmlElements()) {
        if (name == "wmi_process_name" || name == "wmi_share_folder") {
            continue;
        }
        const std::string value = text(name);
        // A numeric column gets 0 when its text is missing or does not parse as an integer, so it
        // always holds an integer's text.
        if (IsNumericServiceColumn(name)) {
            const auto v = ParseInteger(value);
            row.Set(name, std::to_string(v ? *v : 0));
        } else {
            row.Set(name, value);
        }
    }
    const std::string type = row.Get("service");
    if (type == "WMI Process") {
        row.Set("wmi_process_name", text("wmi_process_name"));
    } else if (type == "WMI Share Folder") {
        // Stored as the path stands in the file; the statement's escaping keeps backslashes.
        row.Set("wmi_process_name", text("wmi_share_folder"));
    } else {
        row.Set("wmi_process_name", "");
    }
    // service.xml carries no alarm settings, so every alarm and recovery flag gets kNo and the
    // syslog and SNMP fields get fixed values.
    for (const char* flag : {"alarm_email", "alarm_smpp", "alarm_httpsms", "alarm_syslog", "alarm_snmp",
                             "alarm_snpp", "recovery_alarm_email", "recovery_alarm_smpp",
                             "recovery_alarm_httpsms", "recovery_alarm_syslog", "recovery_alarm_snmp",
                             "recovery_alarm_snpp", "alarm_webhook", "recovery_alarm_webhook"}) {
        row.Set(flag, kNo);
    }
    row.Set("alarm_syslog_facility", "Kernel");
    row.Set("alarm_syslog_severity", "Emergency");
    row.Set("alarm_snmp_version", "1");
    row.Set("alarm_snmp_trap_community", "public");
    for (const char* empty : {"alarm_snmp_trap_oid", "alarm_snmp_trap_enterprise", "alarm_snmp_trap_username",
                              "alarm_snmp_trap_password"}) {
        row.Set(empty, "");
    }
    row.Set("current_no_of_cons_alarm", "0");
    return row;
}

bool ServiceXmlRows(const std::string& text, std::vector<ServiceRow>& rows, std::string& error) {
    // `rows` is cleared first, so a failed parse leaves it empty rather than holding an earlier
    // call's rows.
    rows.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        error = std::string(parsed.description()) + " (at byte " + std::to_string(parsed.offset) + ")";
        return false;
    }
    // Only element children of the root become rows; text, comment and other nodes between them
    // are passed over.
    for (const pugi::xml_node service : doc.document_element().children()) {
        if (service.type() != pugi::node_element) {
            continue;
        }
        // The lambda reads the child element of that name. For a missing child, pugixml's null
        // node gives "", so the field is empty or, for a numeric column, 0.
        rows.push_back(ServiceXmlRow(
            [&](const std::string& name) { return std::string(service.child(name.c_str()).text().get()); }));
    }
    return true;
}

ImportOutcome ImportServiceXmlFile(const std::string& path, ZUVOzedovUzivara& db,
                                   const ImportControl& control) {
    ImportOutcome out;
    std::error_code ec;
    // Unlike a missing CSV file, a missing service.xml is reported only in `error`, with no dialog
    // and no system log entry.
    if (!std::filesystem::is_regular_file(path, ec)) {
        out.failed = true;
        out.error = "Cannot find service.xml file.";
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::vector<ServiceRow> rows;
    std::string why;
    if (!ServiceXmlRows(ss.str(), rows, why)) {
        const std::string message(msg::ERR00601);
        if (IsConsole() && !control.quiet) {
            // rfind cuts the message at its last " (at byte " so the dialog shows the parser's
            // words alone. A message without that suffix is shown whole, because rfind's npos
            // keeps the full string.
            ShowErrorDialog(msg::WithError(message, why.substr(0, why.rfind(" (at byte "))));
        }
        WriteSystemLog(message, LogError);
        out.failed = true;
        out.error = msg::WithError(message, why);
        return out;
    }
    int n = 0;
    out.total = static_cast<int>(rows.size());
    for (const ServiceRow& row : rows) {
        // `done` holds the elements handled before this one; `n` is raised before the note's
        // label, so elements are numbered from 1.
        out.done = n;
        if (control.canceled && control.canceled()) {
            out.canceled = true;
            break;
        }
        if (control.progress) {
            control.progress(out.done, out.total);
        }
        ++n;
        const std::string where = "service " + std::to_string(n) + ": ";
        // Without a type and a host the row could never be checked: an empty element is no
        // service.
        if (Trimmed(row.Get("service")).empty() || Trimmed(row.Get("ip")).empty()) {
            Refuse(out, where, "no type or no host (the service and ip elements)", true);
            continue;
        }
        // A value that would break a protocol line is refused as the forms refuse it.
        if (const auto problem = FirstLineValueProblem(row)) {
            Refuse(out, where, problem->message, true);
            continue;
        }
        std::string error;
        // There is no try here: an exception from InsertServiceRow leaves this function and ends
        // the import without an outcome.
        if (InsertServiceRow(row, &error, db)) {
            ++out.stored;
        } else {
            Refuse(out, where, "refused by the database: " + error, false);
        }
    }
    if (!out.canceled) {
        out.done = out.total;
    }
    if (control.progress) {
        control.progress(out.done, out.total);
    }
    return out;
}

std::string ImportSummary(const ImportOutcome& out) {
    std::string text = std::to_string(out.stored) + " service(s) stored";
    if (out.skipped > 0) {
        text += ", " + std::to_string(out.skipped) +
                " record(s) refused; the reason of each is in the system log";
    }
    return text + ".";
}

std::string ImportReport(const ImportOutcome& out, bool csv) {
    const std::string unit = csv ? " line" : " record";
    // Every count but 1 takes an "s": stored 1 and skipped 0 for a CSV give "1 service imported, 0
    // lines skipped.", and a cancel wraps the same counts in its prefix and the "not read" clause.
    const auto count = [](int n, const std::string& word) {
        return std::to_string(n) + word + (n == 1 ? "" : "s");
    };
    std::string text;
    if (out.canceled) {
        text = "Import canceled after " + std::to_string(out.done) + " of " +
               std::to_string(out.total) + unit + "s: ";
    }
    text += count(out.stored, " service") + " imported, " + count(out.skipped, unit) + " skipped";
    if (out.canceled) {
        text += "; the" + unit + "s after were not read";
    }
    text += ".";
    for (const std::string& note : out.notes) {
        text += "\n" + note;
    }
    return text;
}

} // namespace velmora
