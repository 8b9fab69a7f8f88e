#pragma once

#include <string>
#include <vector>

namespace vistrel::cli {

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote or a
// line break, else as it is.
std::string CsvField(const std::string& text);
// One CSV line of fields, ended by CRLF.
std::string CsvLine(const std::vector<std::string>& fields);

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
