/*
 * Prints rows aligned in columns: a first pass over the heading and every cell finds each column's
 * width, then each line is padded to those widths.
 */
#include "TableText.h"

#include <algorithm>
#include <cstdio>

namespace velmora::cli {

namespace {

// Display width of UTF-8 text (one column per character).
size_t Width(const std::string& s) {
    // A byte is counted unless it is a 10xxxxxx continuation byte.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

void PrintTable(const std::vector<std::string>& head,
                const std::vector<std::vector<std::string>>& rows) {
    // There is one width per heading, and every row must have at least as many cells as `head`,
    // because r[i] is read for each heading.
    std::vector<size_t> width(head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        width[i] = Width(head[i]);
        for (const auto& r : rows) {
            width[i] = std::max(width[i], Width(r[i]));
        }
    }
    auto print = [&](const std::vector<std::string>& r) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // The last cell gets no padding, so lines end without blanks. The others get the width
            // gap plus two blanks: with width 5, the cell "ab" is followed by 5 blanks.
            if (i + 1 < r.size()) {
                line += std::string(width[i] - Width(r[i]) + 2, ' ');
            }
        }
        std::printf("%s\n", line.c_str());
    };
    print(head);
    for (const auto& r : rows) {
        print(r);
    }
}

} // namespace velmora::cli
