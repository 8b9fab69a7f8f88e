#pragma once

// Pure readers of the pages a camera serves during a firmware upgrade. Every
// reader stays inside the text it is given: a value whose delimiters are
// missing or out of order is missing (or empty), never read past the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

// Server information page "/asp-get/qvsvrinf.asp?QvModId=0", items KEY='value';
struct ServerInfoFields {
    std::optional<std::string> productCode;      // SYF_STR1 (recovery form only)
    std::optional<std::string> componentText;    // SYF_STR2 (recovery form only)
    std::optional<std::string> firmwareVersion;  // SYS_VER
    int revisionType = 0;                        // REVG_TYPE digit, 0 when absent
};
// The normal form reads only SYS_VER and REVG_TYPE.
ServerInfoFields ReadServerInfoPage(std::string_view answer, bool recoveryForm);

// Quoted form of "/admin/update.asp": the text between the first two '"'
// found from just after the key's name. None when the key or a quote is missing.
std::optional<std::string> ReadQuotedValue(std::string_view answer, std::string_view key);

// The text with every blank (' ') removed.
std::string WithoutBlanks(std::string_view text);

// The family letter is product code character 8; none for a shorter code.
std::optional<char> FamilyLetter(std::string_view productCode);
// Character 38 of the product code is not '0'; a shorter code counts as "not '0'".
bool ProductCodeTakesDigest(std::string_view productCode);

// The component keys of a family ('a' has two); none for letters without keys.
std::vector<std::string_view> ComponentKeys(char family);
// The components a camera of the family reports in its component text.
std::vector<std::string> ComponentList(char family, std::string_view componentText,
                                       int revisionType);
// Consecutive pieces of 8 characters; the last may be shorter.
std::vector<std::string> SplitIntoPiecesOf8(std::string_view componentText);

// Family 'b' web version from "/version.js": blanks removed, the text between
// the first '(' and the next ')' with its first and last character dropped.
std::optional<std::string> WebVersionFromVersionJs(std::string_view answer);

// State keys of the progress pages (KEY=value;).
enum class StateKey { kRecoverState, kUpdateStatus, kProgress };
// None when the key or a delimiter is missing: the caller keeps its value.
std::optional<std::string> ReadStateValue(std::string_view answer, StateKey key);

// The upload answer's size check. UPLD_FILEBYTESIZE must equal the bytes sent;
// only UPLD_FILESIZE may instead give them in whole KiB. reported: the value
// read for the log line, -1 when missing, 0 or unreadable.
struct UploadSizeCheck {
    bool good = false;
    int64_t reported = -1;
};
UploadSizeCheck CheckUploadedSize(std::string_view answer, uint64_t sentBytes);

}  // namespace vistrel
