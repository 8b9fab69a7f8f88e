#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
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

// The same split done on the fly, for bodies too large to hold: each part's
// headers as soon as they are complete, then its data in pieces. Holds no
// more than a part's header block and a boundary's length of data.
class MultipartStream {
  public:
    struct Handlers {
        std::function<void(const MultipartPart&)> partStart;  // data left empty
        std::function<void(std::string_view)> partData;
    };
    // False from Valid() when the content type names no boundary.
    MultipartStream(const std::string& contentType, Handlers handlers);

    // False once the body broke the form (it stays so).
    bool Feed(std::string_view bytes);
    bool Valid() const { return state_ != State::kBroken; }
    // The closing delimiter came.
    bool Closed() const { return state_ == State::kClosed; }

  private:
    enum class State { kData, kDelimiterEnd, kHeaders, kClosed, kBroken };
    bool Step();
    void EmitData(size_t n);

    std::string delimiter_;  // CR LF "--" boundary
    Handlers handlers_;
    State state_ = State::kData;
    bool inPart_ = false;  // data before the first delimiter is no part's
    std::string pending_;
};

}  // namespace vistrel::camsim
