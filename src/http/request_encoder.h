/*
 * Declares a non-copyable holder for one request's HTTP version, path, host, port, user and
 * password. SetAllFields fills it and the const getters read it back. It is polymorphic, so a
 * runner can tell a derived encoder apart by dynamic_cast. GetReqEnc adds no members of its own.
 */
#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

// Describes one request for the request runner, which formats it from the
// path, host, port, user and password alone.
class RequestEncoder {
  public:
    RequestEncoder() = default;
    RequestEncoder(const RequestEncoder&) = delete;
    RequestEncoder& operator=(const RequestEncoder&) = delete;
    virtual ~RequestEncoder() = default;

    bool SetAllFields(const std::string& version, const std::string& path, const std::string& host,
                      uint16_t port, const std::string& user, const std::string& password);

    const std::string& path() const { return path_; }
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& httpVersion() const { return httpVersion_; }

  private:
    std::string httpVersion_;
    std::string host_;
    // Zero until SetAllFields runs.
    uint16_t port_ = 0;
    std::string user_;
    std::string password_;
    std::string path_;
};

class GetReqEnc final : public RequestEncoder {
  public:
    ~GetReqEnc() override = default;
};

}  // namespace vistrel
