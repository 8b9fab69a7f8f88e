#pragma once

// Reading what vistrel-cli printed, for the lab tests that run it.

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace vistrel::test {

// Rows of a JSON answer by MAC.
std::map<std::string, nlohmann::json> RowsByMac(const std::string& text);

// A status text as the program prints it: the English text of the language
// file beside the program, or the key while the file lacks it.
std::string CliText(const char* section, const char* key);

}  // namespace vistrel::test
