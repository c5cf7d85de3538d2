#pragma once
// Reads back the insert statement the import runs, the way the database server's lexer does:
// the value list must hold exactly one value per column name (numbers, now(), or double-quoted
// strings with backslash escapes) and nothing may follow its closing parenthesis. Returns the
// values with their escapes undone (now() as is).
#include "FuzzCheck.h"

#include <string>
#include <vector>

namespace velmora::fuzz {

inline std::vector<std::string> StatementValues(const std::string& sql, size_t columns) {
    const std::string head = "insert into service (";
    FUZZ_CHECK(sql.rfind(head, 0) == 0);
    const size_t namesEnd = sql.find(") values (", head.size());
    FUZZ_CHECK(namesEnd != std::string::npos);
    std::vector<std::string> values;
    size_t i = namesEnd + 10;
    for (;;) {
        FUZZ_CHECK(i < sql.size());
        std::string v;
        if (sql[i] == '"') {
            ++i;
            for (;;) {
                FUZZ_CHECK(i < sql.size());
                if (sql[i] == '\\') {
                    FUZZ_CHECK(i + 1 < sql.size());
                    switch (sql[i + 1]) {
                    case '0': v += '\0'; break;
                    case 'n': v += '\n'; break;
                    case 'r': v += '\r'; break;
                    case 'Z': v += '\032'; break;
                    default: v += sql[i + 1]; break;
                    }
                    i += 2;
                    continue;
                }
                if (sql[i] == '"') {
                    ++i;
                    break;
                }
                v += sql[i++];
            }
        } else if (sql.compare(i, 5, "now()") == 0) {
            v = "now()";
            i += 5;
        } else {
            const size_t start = i;
            if (sql[i] == '-') {
                ++i;
            }
            while (i < sql.size() && sql[i] >= '0' && sql[i] <= '9') {
                ++i;
            }
            FUZZ_CHECK(i > start && sql[i - 1] != '-');
            v = sql.substr(start, i - start);
        }
        values.push_back(v);
        FUZZ_CHECK(i < sql.size());
        if (sql[i] == ')') {
            FUZZ_CHECK(i + 1 == sql.size());
            break;
        }
        FUZZ_CHECK(sql[i] == ',');
        ++i;
    }
    FUZZ_CHECK(values.size() == columns);
    return values;
}

inline size_t StatementColumns(const std::string& sql) {
    const size_t open = sql.find('(');
    const size_t close = sql.find(") values (");
    size_t n = 1;
    for (size_t i = open + 1; i < close; ++i) {
        n += sql[i] == ',' ? 1 : 0;
    }
    return n;
}

} // namespace velmora::fuzz
