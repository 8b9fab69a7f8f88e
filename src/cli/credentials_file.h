#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::cli {

struct Credential {
    std::string adminId;
    std::string password;
    bool operator==(const Credential&) const = default;
};

// Credentials by MAC as listed ("0A1B2C000001").
using CredentialTable = std::map<std::string, Credential>;

// A file for a thousand cameras is far smaller; anything bigger is a mistake.
inline constexpr size_t kMaxCredentialsFileSize = 1024 * 1024;

// CSV whose first line names the columns mac, admin and password (any order,
// either case), then one line per camera. Quotes are optional ("" stands for
// a quote inside them), lines end in LF or CRLF, blank lines and a leading
// UTF-8 byte order mark are skipped, blanks around an unquoted field are
// dropped. MACs take the forms NormalizeMac does. None, with "line N: why" in
// error, for the first bad line.
std::optional<CredentialTable> ParseCredentialsCsv(std::string_view text, std::string& error);

// The file read whole (at most kMaxCredentialsFileSize), then parsed.
std::optional<CredentialTable> ReadCredentialsFile(const std::string& path, std::string& error);

}  // namespace vistrel::cli
