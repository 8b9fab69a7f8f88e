/*
 * RowsByMac indexes a JSON array's rows by their "mac" field, and a repeated MAC keeps the last
 * row. CliText reads Langs/english.ini beside the CLI binary and falls back to the key itself when
 * the text is empty.
 */
#include "cli_answers.h"

#include <filesystem>

#include "frontend/lang_ini.h"

namespace vistrel::test {

std::map<std::string, nlohmann::json> RowsByMac(const std::string& text) {
    std::map<std::string, nlohmann::json> rows;
    for (const auto& row : nlohmann::json::parse(text)) {
        rows[row["mac"].get<std::string>()] = row;
    }
    return rows;
}

std::string CliText(const char* section, const char* key) {
    CLangIni lang;
    lang.SetPath(std::filesystem::path(VISTREL_CLI_PATH).parent_path() / "Langs" / "english.ini");
    lang.Load();
    const std::string text = lang.GetText(section, key);
    return text.empty() ? key : text;
}

}  // namespace vistrel::test
