/*
 * Builds CSV text: CsvLine joins fields with commas, passing each through CsvField, and ends the
 * line with CRLF.
 */
#include "platform/csv_text.h"

namespace vistrel {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // Example: the text a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i ? "," : "") + CsvField(fields[i]);
    }
    return line + "\r\n";
}

}  // namespace vistrel
