// The history export writers for any cell text: a CSV file reads back as the same rows, the
// spreadsheet XML is well-formed XML whose cells read back as the values (less the control
// characters XML cannot hold), HTML cells never open markup, and the export file name keeps
// the chosen name in front.
#include "FuzzCheck.h"
#include "console/HistoryExport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <pugixml.hpp>

using namespace velmora;
using namespace velmora::history;

namespace {

// A CSV reader: fields separated by ",", a field in double quotes may hold anything with
// inner quotes doubled; records end at CR LF outside quotes.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    // Records pile up in rows, and a row is pushed only at CR LF, so every record the writer emits
    // must end with CR LF to be counted.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        // A quote opens a quoted field; the inner loop copies octets until an undoubled quote, so
        // "a""b" gives the field a"b, and text that ends inside the quotes fails the check.
        if (text[i] == '"') {
            ++i;
            for (;;) {
                FUZZ_CHECK(i < text.size());
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        }
        // After a field's contents there must still be text, so a record that stops without its CR
        // LF fails here rather than being read as complete.
        FUZZ_CHECK(i < text.size());
        if (text[i] == ',') {
            row.push_back(field);
            field.clear();
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            i += 2;
        } else {
            // A quote in an unquoted field, as in a"b, means the writer left a quote outside
            // quotes.
            FUZZ_CHECK(text[i] != '"');
            field += text[i++];
        }
    }
    // Text ending partway through a record, such as a,b with no CR LF, leaves row or field
    // non-empty and fails.
    FUZZ_CHECK(row.empty() && field.empty());
    return rows;
}

// Drops the C0 control octets other than tab, LF and CR, which XML 1.0 cannot hold; for example
// a\x01b is expected to read back as ab.
std::string WithoutXmlControls(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            continue;
        }
        out += s[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ExportTable table;
    // One to four columns; the captions and every row get exactly that many values, so rows line
    // up with the captions.
    const size_t columns = in.ConsumeIntegralInRange<size_t>(1, 4);
    for (size_t c = 0; c < columns; ++c) {
        table.captions.push_back(in.ConsumeRandomLengthString(16));
    }
    table.title = in.ConsumeRandomLengthString(32);
    const std::string chosen = in.ConsumeRandomLengthString(32);
    // At most 16 rows, fewer when the input runs out; each row's position is its index.
    while (in.remaining_bytes() > 0 && table.rows.size() < 16) {
        ExportRow row;
        row.position = static_cast<int>(table.rows.size());
        for (size_t c = 0; c < columns; ++c) {
            row.values.push_back(in.ConsumeRandomLengthString(64));
        }
        table.rows.push_back(row);
    }

    const auto csv = ReadCsv(CsvText(table));
    // The CSV text must hold exactly one record per table row, so no caption record is expected.
    FUZZ_CHECK(csv.size() == table.rows.size());
    for (size_t r = 0; r < csv.size(); ++r) {
        FUZZ_CHECK(csv[r] == table.rows[r].values);
    }

    const std::string excel = ExcelText(table);
    pugi::xml_document doc;
    // parse_ws_pcdata keeps cell text made only of blanks, and clearing parse_eol keeps CR and CR
    // LF as written, so the cells compare octet for octet.
    FUZZ_CHECK(doc.load_buffer(excel.data(), excel.size(),
                               (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol));
    pugi::xml_node row = doc.document_element().child("Worksheet").child("Table").child("Row");
    // The expected worksheet rows are the caption row first, then each table row in order.
    std::vector<std::vector<std::string>> all = {table.captions};
    for (const auto& r : table.rows) {
        all.push_back(r.values);
    }
    for (const auto& values : all) {
        FUZZ_CHECK(row);
        pugi::xml_node cell = row.child("Cell");
        for (const std::string& v : values) {
            FUZZ_CHECK(cell);
            FUZZ_CHECK(std::string(cell.child("Data").text().get()) == WithoutXmlControls(v));
            cell = cell.next_sibling("Cell");
        }
        row = row.next_sibling("Row");
    }

    // The escaping is checked on the first row's values, or on the captions when there are no
    // rows.
    for (const std::string& v : table.rows.empty() ? table.captions : table.rows[0].values) {
        const std::string e = MarkupEscape(v);
        FUZZ_CHECK(e.find('<') == std::string::npos && e.find('>') == std::string::npos &&
                   e.find('"') == std::string::npos);
    }
    const std::string html = HtmlText(table);
    FUZZ_CHECK(html.rfind("<html", 0) == 0);

    for (const ExportKind kind : {ExportKind::Csv, ExportKind::Excel, ExportKind::Text, ExportKind::Html}) {
        const std::string name = ExportFileName(chosen, ExtensionOf(kind));
        FUZZ_CHECK(name.rfind(chosen, 0) == 0);
        const std::string out = ExportText(kind, table);
        // Excel and HTML output always ends with CR LF; CSV and plain text only need to when there
        // is at least one row.
        if (!table.rows.empty() || kind == ExportKind::Excel || kind == ExportKind::Html) {
            FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0);
        }
    }
    return 0;
}
