#pragma once

#include <string_view>

namespace vistrel {

// A text of the language file, named by section and key; empty when nothing
// was refused.
struct TextKey {
    std::string_view section;
    std::string_view key;

    explicit operator bool() const { return !key.empty(); }
    bool operator==(const TextKey&) const = default;
};

inline constexpr TextKey MessageKey(std::string_view key) {
    return {"Message", key};
}

}  // namespace vistrel
