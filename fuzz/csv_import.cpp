// The CSV import: a file splits into lines at CR, LF or CR LF; a line into exactly eleven
// fields, each a comma-free piece of the line in order; a record becomes a service row whose
// insert statement holds every value as one literal (no text can end a string early), with
// the host normalised and the texts of the record unchanged.
// regression runs: 200
#include "FuzzCheck.h"
#include "ServiceStatement.h"
#include "store/Import.h"
#include "store/ServiceRecords.h"
#include "store/ZUVOzedovUzivara.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string text(fuzz::AsText(data, size));
    const auto lines = SplitLines(text);
    size_t total = 0;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
        total += line.size();
    }
    FUZZ_CHECK(total <= text.size() && lines.size() <= text.size());

    static ZUVOzedovUzivara db;  // never connected: the statement's escaping for UTF-8 text
    // Records are converted one by one; the first few of an input are enough (a statement
    // of 93 columns per line would otherwise slow the search down for nothing).
    for (size_t n = 0; n < lines.size() && n < 8; ++n) {
        const std::string& line = lines[n];
        ImportRecord f = SplitImportLine(line);
        for (const std::string& field : f) {
            FUZZ_CHECK(field.find(',') == std::string::npos);
        }
        size_t at = 0;
        for (const std::string& field : f) {
            if (field.empty()) {
                continue;
            }
            const size_t found = line.find(field, at);
            FUZZ_CHECK(found != std::string::npos);
            at = found + field.size();
        }
        if (f[5].empty()) {
            continue;  // skipped: no host
        }
        f[5] = NormaliseHost(f[5]);
        const ServiceRow row = ImportedServiceRow(f);
        FUZZ_CHECK(row.Get("ip") == f[5] && row.Get("title") == f[3]);
        const std::string sql = ServiceInsertStatement(row, db);
        fuzz::StatementValues(sql, fuzz::StatementColumns(sql));
    }
    return 0;
}
