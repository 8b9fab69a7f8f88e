#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_request.h"
#include "http/request_encoder.h"
#include "http/tls_client.h"
#include "http/upload_file_cache.h"

namespace vistrel {

inline constexpr const char* kUploadBoundary = "---------------------------7de1772e91266";
inline constexpr size_t kUploadBlockSize = 1024;
// The request header and the part header are built in buffers of this size.
inline constexpr size_t kUploadHeaderBufferSize = 4096;

std::string FormatUploadPartHeader(std::string_view fileName);
std::string FormatUploadClosing();
std::string FormatUploadHeaderBasic(const HttpTarget& target, std::string_view path,
                                    std::string_view authLine, size_t bodyLength);
std::string FormatUploadHeaderDigest(const HttpTarget& target, std::string_view path,
                                     std::string_view user, std::string_view nonce,
                                     std::string_view response, size_t bodyLength);

// Sends the multipart upload of one file: request header, part header, the
// file's bytes and the closing, each in blocks of 1024 bytes. 0 with the open
// connection in conn; -1 on failure; -2 when the Digest probe was answered
// with neither a challenge nor "200 OK". A probe answered "200 OK" uploads
// the file on a new connection without credentials.
int QVOpenPostFileCgiWpExSSL_Nodaris_Only(HttpStreamOpener& opener, const HttpTarget& target,
                                          std::string_view user, std::string_view credential,
                                          std::string_view path, std::string_view fileName,
                                          const char* bytes, size_t count, int timeoutSec,
                                          std::unique_ptr<HttpStream>& conn);
// The upload and its answer: bytes of the response, -6 without buffer, -2 for
// any failure.
int HttpPostFile(HttpStreamOpener& opener, const HttpTarget& target, std::string_view user,
                 std::string_view credential, std::string_view path, std::string_view fileName,
                 const char* bytes, size_t count, char* buffer, size_t size, int timeoutSec);

// A file upload request: the file comes from the process-wide upload cache.
class FileUploadReqEnc final : public RequestEncoder {
  public:
    ~FileUploadReqEnc() override = default;

    // The file's size; 0 when it cannot be read; -1 when memory runs out.
    long LoadFile(const std::string& path);
    // Builds the whole multipart body for the file (also selecting it for
    // Upload); its size, or 0.
    long BuildBody(const std::string& boundary, const std::string& disposition,
                   const std::string& transferEncoding, const std::string& contentType,
                   const std::string& filePath, const std::string& partName);
    // Uploads the selected file; true when the answer held 1 byte or more.
    virtual bool Upload(const std::string& path, const std::string& host, uint16_t port,
                        const std::string& user, const std::string& credential, char* buffer,
                        size_t size, const std::string& proxyHost, uint16_t proxyPort,
                        int timeoutSec, bool useTls, TlsConnection* tls);
    // The same through any opener (tests, other transports).
    bool UploadVia(HttpStreamOpener& opener, const HttpTarget& target, const std::string& path,
                   const std::string& user, const std::string& credential, char* buffer,
                   size_t size, int timeoutSec);

    long byteCount() const { return byteCount_; }
    const std::string& filePath() const { return filePath_; }
    const FileBytes& body() const { return body_; }

  private:
    long byteCount_ = 0;
    std::string filePath_;
    std::shared_ptr<const FileBytes> file_;
    FileBytes body_;
};

}  // namespace vistrel
