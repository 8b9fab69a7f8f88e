#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vistrel {

// Writes the text to "<file>.part" and renames it over the file, so a file
// that was there stays whole until the new one is complete. False, with why,
// when it cannot be written; the partial file is removed.
bool ReplaceFileText(const std::filesystem::path& file, std::string_view text, std::string& error);

}  // namespace vistrel
