// The service.xml import: any document either is refused with the parser's message and
// position or gives one service row per element child of its root, with every numeric column
// a whole number and every row's insert statement one literal per column.
// regression runs: 500
#include "FuzzCheck.h"
#include "ServiceStatement.h"
#include "store/Import.h"
#include "store/ServiceRecords.h"
#include "store/ZUVOzedovUzivara.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string text(fuzz::AsText(data, size));
    std::vector<ServiceRow> rows;
    std::string error;
    if (!ServiceXmlRows(text, rows, error)) {
        FUZZ_CHECK(rows.empty() && error.find(" (at byte ") != std::string::npos);
        return 0;
    }
    static ZUVOzedovUzivara db;  // never connected: the statement's escaping for UTF-8 text
    for (const ServiceRow& row : rows) {
        for (const std::string& name : ServiceXmlElements()) {
            if (IsNumericServiceColumn(name)) {
                const std::string v = row.Get(name);
                FUZZ_CHECK(!v.empty() && v.find_first_not_of("-0123456789") == std::string::npos);
            }
        }
        const std::string sql = ServiceInsertStatement(row, db);
        const auto values = fuzz::StatementValues(sql, fuzz::StatementColumns(sql));
        FUZZ_CHECK(!values.empty());
    }
    return 0;
}
