/*
 * Reads a credentials CSV into a table keyed by normalised MAC. The text is cut into lines and
 * each line into fields by a small splitter that accepts double-quoted fields with doubled quotes.
 * The first non-blank line must name mac, admin and password, in any order and any case, and later
 * lines are read through that order. CsvReader keeps the column order, the line where each MAC
 * first appeared, and the table as it reads line by line. The first bad line stops the read with
 * an error that gives its line number.
 */
#include "cli/credentials_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/cli_args.h"

namespace vistrel::cli {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 3> kColumnNames = {"mac", "admin", "password"};

// Trims only spaces and tabs; text that is all blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The quoted field that starts at line[at]; at moves past its closing quote.
std::optional<std::string> QuotedField(std::string_view line, size_t& at, std::string& why) {
    std::string field;
    for (++at; at < line.size(); ++at) {
        if (line[at] != '"') {
            field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            ++at;
        } else {
            ++at;
            return field;
        }
    }
    why = "a quote is not closed";
    return std::nullopt;
}

std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line, std::string& why) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        // end is the next comma or the end of the line, so a trailing comma adds an empty last
        // field: "a,b," gives a, b and "".
        const size_t end = std::min(line.find(',', at), line.size());
        const std::string_view raw = line.substr(at, end - at);
        const std::string_view unquoted = Trimmed(raw);
        // Unquoted fields are trimmed, and a quote anywhere inside one is rejected.
        if (unquoted.empty() || unquoted.front() != '"') {
            if (unquoted.find('"') != std::string_view::npos) {
                why = "a quote inside a field that does not start with one";
                return std::nullopt;
            }
            fields.emplace_back(unquoted);
            at = end;
        } else {
            // Moves at past any leading blanks to the opening quote.
            at += raw.find('"');
            auto field = QuotedField(line, at, why);
            if (!field) {
                return std::nullopt;
            }
            const size_t next = std::min(line.find(',', at), line.size());
            // Only blanks may stand between the closing quote and the next comma.
            if (!Trimmed(line.substr(at, next - at)).empty()) {
                why = "text after a closing quote";
                return std::nullopt;
            }
            fields.push_back(std::move(*field));
            at = next;
        }
        if (at >= line.size()) {
            return fields;
        }
        ++at;  // past the comma
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Where each of mac, admin and password stands in a line.
std::optional<std::array<size_t, 3>> ColumnOrder(const std::vector<std::string>& header) {
    if (header.size() != kColumnNames.size()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::transform(header.begin(), header.end(), std::back_inserter(names), Lower);
    std::array<size_t, 3> order{};
    for (size_t column = 0; column < kColumnNames.size(); ++column) {
        const auto found = std::find(names.begin(), names.end(), kColumnNames[column]);
        if (found == names.end()) {
            return std::nullopt;
        }
        order[column] = static_cast<size_t>(found - names.begin());
    }
    return order;
}

class CsvReader {
  public:
    std::optional<CredentialTable> Read(std::string_view text, std::string& error) {
        // A leading UTF-8 byte order mark is dropped.
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            text.remove_prefix(kByteOrderMark.size());
        }
        // Blank lines are skipped but still counted, so error numbers match the lines of the file.
        for (size_t lineNumber = 1; !text.empty(); ++lineNumber) {
            const size_t end = std::min(text.find('\n'), text.size());
            std::string_view line = text.substr(0, end);
            // The cap lets a last line without a newline empty the text and end the loop.
            text.remove_prefix(std::min(end + 1, text.size()));
            // Drops the carriage return of CRLF line endings.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (Trimmed(line).empty()) {
                continue;
            }
            std::string why;
            if (!TakeLine(line, lineNumber, why)) {
                error = "line " + std::to_string(lineNumber) + ": " + why;
                return std::nullopt;
            }
        }
        // No header means the text held only blank lines.
        if (!order_) {
            error = "the file is empty; its first line names the columns mac,admin,password";
            return std::nullopt;
        }
        return table_;
    }

  private:
    bool TakeLine(std::string_view line, size_t lineNumber, std::string& why) {
        const auto fields = SplitCsvLine(line, why);
        if (!fields) {
            return false;
        }
        if (!order_) {
            order_ = ColumnOrder(*fields);
            // why is set ahead of time and only matters if no column order was found.
            why = "the first line must name the columns mac, admin and password";
            return order_.has_value();
        }
        // Data lines must have exactly three fields; the message gives the count that was found.
        if (fields->size() != kColumnNames.size()) {
            why = std::to_string(fields->size()) + " fields where 3 belong (mac,admin,password)";
            return false;
        }
        return TakeCamera(*fields, lineNumber, why);
    }

    bool TakeCamera(const std::vector<std::string>& fields, size_t lineNumber, std::string& why) {
        const std::string& macText = fields[(*order_)[0]];
        const auto mac = NormalizeMac(macText);
        if (!mac) {
            why = "\"" + macText + "\" is not a MAC such as 0A1B2C000001 or 0a:1b:2c:00:00:01";
            return false;
        }
        // Duplicates are compared after normalisation, so "0a:1b:2c:00:00:01" and "0A1B2C000001"
        // clash.
        const auto [listed, added] = firstLine_.emplace(*mac, lineNumber);
        if (!added) {
            why = "MAC " + *mac + " is listed again (first on line " +
                  std::to_string(listed->second) + ")";
            return false;
        }
        // Admin and password are taken as split: unquoted fields are trimmed, quoted ones keep
        // their inner blanks.
        table_[*mac] = Credential{fields[(*order_)[1]], fields[(*order_)[2]]};
        return true;
    }

    std::optional<std::array<size_t, 3>> order_;
    std::map<std::string, size_t> firstLine_;
    CredentialTable table_;
};

}  // namespace

std::optional<CredentialTable> ParseCredentialsCsv(std::string_view text, std::string& error) {
    return CsvReader().Read(text, error);
}

std::optional<CredentialTable> ReadCredentialsFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be read";
        return std::nullopt;
    }
    // Reads at most one byte more than the limit, enough to tell that a file is too large without
    // reading all of it.
    std::string text(kMaxCredentialsFileSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    // gcount gives the bytes actually read; a short file sets eof and fail but not bad, so it
    // passes the check above.
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxCredentialsFileSize) {
        // The limit is shown in whole KiB, rounded down by integer division.
        error = "is larger than " + std::to_string(kMaxCredentialsFileSize / 1024) + " KiB";
        return std::nullopt;
    }
    return ParseCredentialsCsv(text, error);
}

}  // namespace vistrel::cli
