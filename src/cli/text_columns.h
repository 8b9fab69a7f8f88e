#pragma once

#include <string>
#include <vector>

#include "platform/csv_text.h"

namespace vistrel::cli {

// Control characters shown as '?', so a camera's text cannot move the cursor.
std::string Printable(std::string text);

// A table cell: printable, blanks collapsed to one and trimmed, "-" when
// empty. So no cell holds two blanks in a row and none is blank.
std::string TableCell(const std::string& text);

// Lines of cells in columns at least two blanks apart, each wide enough for
// its widest cell; the first line holds the headings. Cells are TableCell()s,
// so splitting a line at runs of two or more blanks gives its cells back.
std::string RenderAlignedTable(const std::vector<std::vector<std::string>>& lines);

}  // namespace vistrel::cli
