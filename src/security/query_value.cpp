/*
 * Percent-encodes a query value one byte at a time: NeedsEscape picks the bytes, and each picked
 * byte becomes '%' plus two uppercase hex digits.
 */
#include "security/query_value.h"

namespace vistrel {

namespace {

bool NeedsEscape(unsigned char c) {
    return c < 0x21 || c > 0x7E || c == '+' || c == '&' || c == '%' || c == '#' || c == '=';
}

}  // namespace

std::string EncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            out += '%';
            // High nibble first, so '=' (0x3D) becomes %3D.
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vistrel
