#include "multipart_parser.h"

#include <algorithm>
#include <cctype>

namespace vistrel::camsim {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t");
    const size_t b = text.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// Value of `key=` in a header value's parameters, quoted or not.
std::string Param(const std::string& value, const std::string& key) {
    size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string::npos) {
        const std::string rest = Trim(value.substr(pos + 1));
        pos += 1;
        if (Lower(rest.substr(0, key.size() + 1)) != key + "=") {
            continue;
        }
        std::string v = rest.substr(key.size() + 1);
        if (!v.empty() && v[0] == '"') {
            return v.substr(1, v.find('"', 1) - 1);
        }
        return Trim(v.substr(0, v.find(';')));
    }
    return {};
}

}  // namespace

bool ParseMultipart(const std::string& contentType, const std::string& body,
                    std::vector<MultipartPart>& parts) {
    parts.clear();
    if (Lower(contentType).rfind("multipart/", 0) != 0) {
        return false;
    }
    const std::string boundary = Param(contentType, "boundary");
    if (boundary.empty()) {
        return false;
    }
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    if (pos == std::string::npos) {
        return false;
    }
    for (;;) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) {
            return true;  // the closing delimiter
        }
        if (body.compare(pos, 2, "\r\n") != 0) {
            return false;
        }
        pos += 2;
        const size_t headerEnd = body.find("\r\n\r\n", pos);
        if (headerEnd == std::string::npos) {
            return false;
        }
        MultipartPart part;
        size_t line = pos;
        while (line < headerEnd) {
            size_t end = body.find("\r\n", line);
            end = std::min(end, headerEnd);
            const std::string header = body.substr(line, end - line);
            const size_t colon = header.find(':');
            if (colon != std::string::npos) {
                part.headers[Lower(Trim(header.substr(0, colon)))] = Trim(header.substr(colon + 1));
            }
            line = end + 2;
        }
        const size_t next = body.find("\r\n" + delimiter, headerEnd + 4);
        if (next == std::string::npos) {
            return false;
        }
        part.data = body.substr(headerEnd + 4, next - headerEnd - 4);
        const std::string disposition = part.headers["content-disposition"];
        part.disposition = Lower(Trim(disposition.substr(0, disposition.find(';'))));
        part.name = Param(disposition, "name");
        part.filename = Param(disposition, "filename");
        parts.push_back(std::move(part));
        pos = next + 2;
    }
}

}  // namespace vistrel::camsim
