#pragma once

#include <string>
#include <string_view>

namespace vistrel {

// A value for a query string: the characters that would change how a camera
// splits or decodes the query ("+", "&", "%", "#", "=", blanks) and bytes
// outside the printable range become %XX; everything else stays as it is,
// so the usual passwords go out byte for byte.
std::string EncodeQueryValue(std::string_view value);

}  // namespace vistrel
