/*
 * Character checks for model names and model codes, both limited by IsAsciiAlnum to ASCII letters
 * and digits, so the locale and a signed char play no part.
 */
#include "config/safe_name.h"

#include <algorithm>

namespace vistrel {

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsSafeModelName(std::string_view model) {
    // "." and ".." pass the character test, but as path parts they name directories, so they are
    // rejected apart.
    if (model.empty() || model.size() > kMaxModelNameLength || model == "." || model == "..") {
        return false;
    }
    return std::all_of(model.begin(), model.end(),
                       [](char c) { return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-'; });
}

bool IsSafeModelCode(std::string_view code) {
    return code.size() == 2 && IsAsciiAlnum(code[0]) && IsAsciiAlnum(code[1]);
}

}  // namespace vistrel
