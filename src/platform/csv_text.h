#pragma once

#include <string>
#include <vector>

namespace vistrel {

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote or a
// line break, else as it is.
std::string CsvField(const std::string& text);
// One CSV line of fields, ended by CRLF.
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace vistrel
