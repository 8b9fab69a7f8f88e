#pragma once

#include <map>
#include <string>
#include <vector>

namespace vistrel::camsim {

// One part of a multipart/form-data body.
struct MultipartPart {
    std::map<std::string, std::string> headers;  // names in lower case
    std::string disposition;                     // "form-data", "attachment", ...
    std::string name;
    std::string filename;
    std::string data;
};

// Splits a multipart body by the boundary named in its Content-Type value.
// False when the boundary is missing or the body is not closed by
// "--boundary--".
bool ParseMultipart(const std::string& contentType, const std::string& body,
                    std::vector<MultipartPart>& parts);

}  // namespace vistrel::camsim
