/*
 * Stores every request field in one call, taking the strings as given without checks, and always
 * reports success.
 */
#include "http/request_encoder.h"

namespace vistrel {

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

}  // namespace vistrel
