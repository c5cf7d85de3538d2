#pragma once
// A plain table on standard output: a heading line and one line per row, each column as wide
// as its widest cell (UTF-8 characters counted), two blanks between columns.
#include <string>
#include <vector>

namespace velmora::cli {

void PrintTable(const std::vector<std::string>& head,
                const std::vector<std::vector<std::string>>& rows);

} // namespace velmora::cli
