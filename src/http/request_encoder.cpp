#include "http/request_encoder.h"

namespace vistrel {

std::string RequestEncoder::RequestText() const {
    return startLine_ + generalHeaders_ + requestHeaders_ + entityHeaders_ + lineEnd_;
}

bool RequestEncoder::SetRequestLine(const std::string& method, const std::string& path,
                                    const std::string& version, const std::string& host,
                                    uint16_t port) {
    path_ = path;
    httpVersion_ = version;
    host_ = host;
    port_ = port;
    startLine_ = method + " " + path + " HTTP/" + version + lineEnd_;
    return true;
}

bool RequestEncoder::SetCredentials(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
    return true;
}

bool RequestEncoder::SetAllFields(const std::string& version, const std::string& path,
                                  const std::string& host, uint16_t port, const std::string& user,
                                  const std::string& password) {
    httpVersion_ = version;
    path_ = path;
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
    return true;
}

bool RequestEncoder::SetGeneralHeaders(const std::string& connection,
                                       const std::string& cacheControl, const std::string& date) {
    if (!connection.empty()) {
        generalHeaders_ += "Connection: " + connection + lineEnd_;
    }
    if (!cacheControl.empty()) {
        generalHeaders_ += "Cache-Control: " + cacheControl + lineEnd_;
    }
    if (!date.empty()) {
        generalHeaders_ += "Date: " + date + lineEnd_;
    }
    return true;
}

bool RequestEncoder::SetEntityHeaders(const std::string& contentType, int32_t contentLength,
                                      const std::string& boundary) {
    if (!contentType.empty()) {
        entityHeaders_ += "Content-Type: " + contentType;
        if (contentType == "multipart/form-data") {
            entityHeaders_ += "; boundary=" + boundary;
        }
        entityHeaders_ += lineEnd_;
    }
    if (contentLength > 0) {
        entityHeaders_ += "Content-Length: " + std::to_string(contentLength) + lineEnd_;
    }
    return true;
}

bool RequestEncoder::SetContent(const std::string& contentType, int32_t contentLength,
                                const std::string& boundary) {
    contentType_ = contentType;
    contentLength_ = contentLength;
    boundary_ = boundary;
    return true;
}

}  // namespace vistrel
