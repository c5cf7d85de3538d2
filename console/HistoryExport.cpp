/*
 * Turns an ExportTable into the full text of one export format. ExportText picks CsvText,
 * ExcelText, PlainText or HtmlText by kind. Each ends every line with CR LF. CSV and plain text
 * write only the rows, while the spreadsheet and HTML forms put the captions first as a header
 * row. Each format escapes values its own way: CsvLine quotes, TextValue uses backslashes, and
 * MarkupEscape serves both markup forms.
 */
#include "HistoryExport.h"

#include <algorithm>
#include <cctype>

namespace velmora::history {

namespace {

constexpr const char* kEol = "\r\n";

// Bytes go through unsigned char because std::tolower is undefined for negative values, which
// UTF-8 bytes above 0x7f would be as a signed char.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool NeedsCsvQuotes(const std::string& v) {
    return std::any_of(v.begin(), v.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        // c <= ' ' covers the blank and every control character, and 0x7f is DEL. UTF-8 bytes of
        // 0x80 and above never force quotes.
        return c <= ' ' || c == 0x7f || c == ',' || c == '"';
    });
}

// Every cell is typed String, so numbers and dates keep their text as listed.
std::string ExcelCells(const std::vector<std::string>& values) {
    std::string line = "<Row>";
    for (const std::string& v : values) {
        line += "<Cell><Data ss:Type=\"String\">" + MarkupEscape(v) + "</Data></Cell>";
    }
    return line + "</Row>";
}

// Writes the cells and the closing </tr> only; the caller writes the opening tag with its class.
std::string HtmlCells(const std::vector<std::string>& values) {
    std::string line;
    for (const std::string& v : values) {
        line += "<td>" + MarkupEscape(v) + "</td>";
    }
    return line + "</tr>";
}

} // namespace

const char* const kHtmlNotice = "Velmora Pro - network service monitor";

std::string ExtensionOf(ExportKind kind) {
    switch (kind) {
    case ExportKind::Csv: return ".csv";
    case ExportKind::Excel: return ".xls";
    case ExportKind::Text: return ".txt";
    case ExportKind::Html: return ".html";
    }
    // Reached only for a value outside the enum, which gives an empty extension.
    return {};
}

std::string KindWord(ExportKind kind) {
    switch (kind) {
    case ExportKind::Csv: return "csv";
    case ExportKind::Excel: return "Excel";
    case ExportKind::Text: return "text";
    case ExportKind::Html: return "HTML";
    }
    return {};
}

std::string ExportFileName(const std::string& chosen, const std::string& extension) {
    const size_t slash = chosen.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The search starts after the last slash, so "/tmp/a.b/report" has no extension and becomes
    // "/tmp/a.b/report.csv".
    const size_t dot = chosen.find('.', nameStart);
    const std::string current = dot == std::string::npos ? std::string() : chosen.substr(dot);
    // "report.CSV" matches ".csv" here and comes back unchanged.
    if (Lower(current) == Lower(extension)) {
        return chosen;
    }
    return chosen + extension;
}

std::string CsvLine(const std::vector<std::string>& values) {
    // Without this, the line would be empty. Elsewhere an empty value is written bare, as in
    // "a,,b".
    if (values.size() == 1 && values[0].empty()) {
        return "\"\"";
    }
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        const std::string& v = values[i];
        if (!NeedsCsvQuotes(v)) {
            line += v;
            continue;
        }
        line += '"';
        // Each quote is doubled: a"b becomes "a""b".
        for (char c : v) {
            line += c;
            if (c == '"') {
                line += '"';
            }
        }
        line += '"';
    }
    return line;
}

std::string MarkupEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The range test uses the unsigned byte, since a signed char would make UTF-8 bytes
        // negative and drop them as control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                break;  // not allowed in an XML document at all
            }
            out += ch;
        }
    }
    return out;
}

std::string CsvText(const ExportTable& table) {
    std::string out;
    for (const ExportRow& r : table.rows) {
        out += CsvLine(r.values) + kEol;
    }
    return out;
}

// A backslash is escaped too, so a literal backslash followed by t in a value stays distinct from
// an escaped tab.
std::string TextValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string PlainText(const ExportTable& table) {
    std::string out;
    for (const ExportRow& r : table.rows) {
        for (const std::string& v : r.values) {
            // Every value, the last included, is followed by a tab, so each line ends in tab, CR,
            // LF. A row without values is just CR LF.
            out += TextValue(v) + "\t";
        }
        out += kEol;
    }
    return out;
}

std::string ExcelText(const ExportTable& table) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"  "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"  "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"  "
        "xmlns:html=\"http://www.w3.org/TR/REC-html40\">"
        "<Worksheet ss:Name=\"Table1\"><Table>";
    out += kEol;
    // ss:Index runs from 1 to the caption count, one fixed-width column per caption, all on one
    // line. Without captions that line is empty.
    for (size_t n = 1; n <= table.captions.size(); ++n) {
        out += "<Column ss:Index=\"" + std::to_string(n) + "\" ss:AutoFitWidth=\"0\" ss:Width=\"100\"/>";
    }
    out += kEol;
    out += ExcelCells(table.captions) + kEol;
    for (const ExportRow& r : table.rows) {
        out += ExcelCells(r.values) + kEol;
    }
    out += "</Table></Worksheet></Workbook>";
    out += kEol;
    return out;
}

std::string HtmlText(const ExportTable& table) {
    std::string out =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + MarkupEscape(table.title) +
        "</title>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
        "<style type=\"text/css\"><!--"
        "body {font-family: Verdana, Arial, Helvetica, Verdana, sans-serif;text-align:left;"
        "color: #000000;margin: 0px;padding: 0px;font-size: 11px;voice-family: \"\\\"}\\\"\";"
        "voice-family: inherit;}"
        "table {width: \"100%\";border: \"0\";font-size: 11px;cellpadding: \"3\";cellspacing: \"1\";"
        "border: #000000 0px solid;}"
        ".tableheader {background-color: #333333; color: #FFFFFF;}"
        ".fieldheader {background-color: #A6A6A6;}"
        ".row_odd {background-color: #FFFFFF;}"
        ".row_even {background-color: #e5e5e5;}"
        ".txt_copyright {font-size:9px;color:#ff0000;font-weight:bold;}"
        "--></style></head><body>";
    out += kEol;
    // The header row follows the table's opening on the same line; each data row is a line
    // of its own, and the closing tag another.
    out += "<table><tr class=\"fieldheader\">";
    out += HtmlCells(table.captions) + kEol;
    for (const ExportRow& r : table.rows) {
        // The class comes from the row's list position, not its place in rows, so an exported
        // selection keeps its original stripes. Position 0 is even.
        out += (r.position % 2 == 0) ? "<tr class=row_even>" : "<tr class=row_odd>";
        out += HtmlCells(r.values) + kEol;
    }
    out += "</table>";
    out += kEol;
    out += "<br><hr align=\"center\" noshade=\"noshade\" size=\"1\" width=\"100%\" />"
           "<div align=\"right\"><span class=\"txt_copyright\">";
    // The notice is escaped like every other text written into the page.
    out += MarkupEscape(kHtmlNotice);
    out += "</span></div></body></html>";
    out += kEol;
    return out;
}

std::string ExportText(ExportKind kind, const ExportTable& table) {
    switch (kind) {
    case ExportKind::Csv: return CsvText(table);
    case ExportKind::Excel: return ExcelText(table);
    case ExportKind::Text: return PlainText(table);
    case ExportKind::Html: return HtmlText(table);
    }
    // An out-of-range kind yields empty text.
    return {};
}

} // namespace velmora::history
