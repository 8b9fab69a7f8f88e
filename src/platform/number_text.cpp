/*
 * Converts text to numbers strictly, integers or fixed-notation decimals, each checked against an
 * inclusive range.
 */
#include "platform/number_text.h"

#include <charconv>

namespace vistrel {

std::optional<int64_t> ParseInteger(std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes a leading '-' but no '+' or spaces; stop != end refuses "12a", and overflow
    // reports result_out_of_range.
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseDecimal(std::string_view text, double low, double high) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The negated comparison also refuses NaN; fixed format stops at an exponent, so "1e3" fails
    // the stop check.
    if (text.empty() || error != std::errc() || stop != end || !(value >= low && value <= high)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vistrel
