/*
 * Makes camera text fit for terminal tables. Control characters become '?', each cell has its runs
 * of blanks collapsed and trimmed, and RenderAlignedTable pads every cell except a line's last to
 * its column's width plus two blanks.
 */
#include "cli/text_columns.h"

#include <algorithm>

namespace vistrel::cli {

std::string Printable(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; }, '?');
    return text;
}

std::string TableCell(const std::string& text) {
    std::string cell;
    for (const char c : Printable(text)) {
        // A blank is kept only when it follows a non-blank: "  a   b " becomes "a b ", and the
        // check below drops the final blank.
        if (c != ' ' || (!cell.empty() && cell.back() != ' ')) {
            cell += c;
        }
    }
    if (!cell.empty() && cell.back() == ' ') {
        cell.pop_back();
    }
    return cell.empty() ? "-" : cell;
}

std::string RenderAlignedTable(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::vector<std::string>> cells;
    std::vector<size_t> widths;
    for (const auto& line : lines) {
        auto& shown = cells.emplace_back();
        for (size_t i = 0; i < line.size(); ++i) {
            shown.push_back(TableCell(line[i]));
            // Lines may have different lengths; widths grows to the longest line, and a column's
            // width counts only the lines that reach it.
            widths.resize(std::max(widths.size(), i + 1), 0);
            widths[i] = std::max(widths[i], shown.back().size());
        }
    }
    std::string out;
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i) {
            out += line[i];
            if (i + 1 < line.size()) {
                // In a column 5 wide, the cell "ab" gets 5 - 2 + 2 = 5 blanks. The last cell gets
                // no padding, so lines never end in blanks.
                out += std::string(widths[i] - line[i].size() + 2, ' ');
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace vistrel::cli
