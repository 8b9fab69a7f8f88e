/*
 * Splits multipart bodies on the boundary named in their Content-Type, in two ways. ParseMultipart
 * searches a whole body for delimiters and collects each part with its data. MultipartStream runs
 * a state machine over bytes buffered in pending_, reporting each part's headers to partStart and
 * its data to partData in pieces. Both share Boundary, Param and PartHead, so header and parameter
 * parsing are identical.
 */
#include "multipart_parser.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vistrel::camsim {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A text made only of blanks and tabs yields an empty string.
std::string Trim(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t");
    const size_t b = text.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// Value of `key=` in a header value's parameters, quoted or not.
std::string Param(const std::string& value, const std::string& key) {
    // Matches key= case-insensitively after each ';'. For `form-data; name="f"; filename="a.bin"`,
    // key "name" matches the first parameter and gives f; "filename=" never matches key "name"
    // because its prefix is "filen". A quoted value with no closing quote runs to the end.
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

// Caps how much MultipartStream buffers while waiting for the blank line that ends a part's
// headers.
constexpr size_t kMaxPartHeaderBytes = 16 * 1024;

// A part's header lines (without the blank line that ends them).
MultipartPart PartHead(std::string_view block) {
    MultipartPart part;
    size_t line = 0;
    while (line < block.size()) {
        const size_t end = std::min(block.find("\r\n", line), block.size());
        const std::string header(block.substr(line, end - line));
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            part.headers[Lower(Trim(header.substr(0, colon)))] = Trim(header.substr(colon + 1));
        }
        line = end + 2;
    }
    const std::string disposition = part.headers["content-disposition"];
    part.disposition = Lower(Trim(disposition.substr(0, disposition.find(';'))));
    part.name = Param(disposition, "name");
    part.filename = Param(disposition, "filename");
    return part;
}

std::string Boundary(const std::string& contentType) {
    if (Lower(contentType).rfind("multipart/", 0) != 0) {
        return {};
    }
    return Param(contentType, "boundary");
}

}  // namespace

bool ParseMultipart(const std::string& contentType, const std::string& body,
                    std::vector<MultipartPart>& parts) {
    // On false, parts may still hold the parts completed before the failure.
    parts.clear();
    const std::string boundary = Boundary(contentType);
    if (boundary.empty()) {
        return false;
    }
    const std::string delimiter = "--" + boundary;
    // Bytes before the first delimiter are skipped, and the delimiter need not stand at a line
    // start.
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
        MultipartPart part = PartHead(std::string_view(body).substr(pos, headerEnd - pos));
        // The CR LF before the next delimiter belongs to the delimiter, not to the data.
        const size_t next = body.find("\r\n" + delimiter, headerEnd + 4);
        if (next == std::string::npos) {
            return false;
        }
        part.data = body.substr(headerEnd + 4, next - headerEnd - 4);
        parts.push_back(std::move(part));
        // Points pos at the next delimiter's "--", so the loop's first step skips exactly that
        // delimiter.
        pos = next + 2;
    }
}

MultipartStream::MultipartStream(const std::string& contentType, Handlers handlers)
    : handlers_(std::move(handlers)) {
    const std::string boundary = Boundary(contentType);
    state_ = boundary.empty() ? State::kBroken : State::kData;
    delimiter_ = "\r\n--" + boundary;
    // The first delimiter opens the body without a line break before it.
    pending_ = "\r\n";
}

bool MultipartStream::Feed(std::string_view bytes) {
    // After the closing delimiter or a break, further bytes are dropped unread.
    if (state_ == State::kBroken || state_ == State::kClosed) {
        return Valid();
    }
    pending_.append(bytes);
    while (Step()) {
    }
    return Valid();
}

// One move of the state machine; false when it needs more bytes or is done.
bool MultipartStream::Step() {
    switch (state_) {
        case State::kData: {
            const size_t at = pending_.find(delimiter_);
            if (at == std::string::npos) {
                // The tail may be the start of a delimiter.
                if (pending_.size() >= delimiter_.size()) {
                    // Keeps the last delimiter_.size() - 1 bytes: with delimiter "\r\n--xyz" (7
                    // bytes) and 10 pending bytes, 4 are emitted and 6 kept.
                    EmitData(pending_.size() - delimiter_.size() + 1);
                }
                return false;
            }
            // Before the first delimiter inPart_ is false, so the preamble is erased without
            // reaching partData.
            EmitData(at);
            pending_.erase(0, delimiter_.size());
            state_ = State::kDelimiterEnd;
            return true;
        }
        case State::kDelimiterEnd:
            if (pending_.size() < 2) {
                return false;
            }
            if (pending_.compare(0, 2, "--") == 0) {
                state_ = State::kClosed;
                pending_.clear();
                return false;
            }
            // Anything after a delimiter other than "--" or CR LF breaks the stream for good.
            state_ = pending_.compare(0, 2, "\r\n") == 0 ? State::kHeaders : State::kBroken;
            pending_.erase(0, 2);
            return state_ != State::kBroken;
        case State::kHeaders: {
            const size_t end = pending_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (pending_.size() > kMaxPartHeaderBytes) {
                    state_ = State::kBroken;
                }
                return false;
            }
            const MultipartPart part = PartHead(std::string_view(pending_).substr(0, end));
            pending_.erase(0, end + 4);
            // Stays true from the first part on, since every later byte of data belongs to some
            // part.
            inPart_ = true;
            state_ = State::kData;
            if (handlers_.partStart) {
                handlers_.partStart(part);
            }
            return true;
        }
        case State::kClosed:
        case State::kBroken:
            break;
    }
    return false;
}

void MultipartStream::EmitData(size_t n) {
    // Zero bytes or a missing handler call nothing, but the bytes are still erased.
    if (inPart_ && n > 0 && handlers_.partData) {
        handlers_.partData(std::string_view(pending_).substr(0, n));
    }
    pending_.erase(0, n);
}

}  // namespace vistrel::camsim
