#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

// Describes one request for the request runner, which formats it from the
// path, host, port, user and password alone; the header setters keep their
// lines for callers that build a request text themselves.
class RequestEncoder {
  public:
    RequestEncoder() = default;
    RequestEncoder(const RequestEncoder&) = delete;
    RequestEncoder& operator=(const RequestEncoder&) = delete;
    virtual ~RequestEncoder() = default;

    // Start line, header lines and the blank line, as the setters left them.
    virtual std::string RequestText() const;

    bool SetRequestLine(const std::string& method, const std::string& path,
                        const std::string& version, const std::string& host, uint16_t port);
    bool SetCredentials(const std::string& user, const std::string& password);
    bool SetAllFields(const std::string& version, const std::string& path, const std::string& host,
                      uint16_t port, const std::string& user, const std::string& password);
    bool SetGeneralHeaders(const std::string& connection, const std::string& cacheControl,
                           const std::string& date);
    bool SetEntityHeaders(const std::string& contentType, int32_t contentLength,
                          const std::string& boundary);
    bool SetContent(const std::string& contentType, int32_t contentLength,
                    const std::string& boundary);

    const std::string& path() const { return path_; }
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& httpVersion() const { return httpVersion_; }
    const std::string& contentType() const { return contentType_; }
    int32_t contentLength() const { return contentLength_; }
    const std::string& boundary() const { return boundary_; }

  protected:
    std::string startLine_;
    std::string generalHeaders_;
    std::string requestHeaders_;
    std::string entityHeaders_;
    std::string lineEnd_ = "\r\n";
    std::string httpVersion_;
    std::string host_;
    uint16_t port_ = 0;
    std::string user_;
    std::string password_;
    std::string path_;
    std::string contentType_;
    int32_t contentLength_ = 0;
    std::string boundary_;
};

class GetReqEnc final : public RequestEncoder {
  public:
    ~GetReqEnc() override = default;
};

}  // namespace vistrel
