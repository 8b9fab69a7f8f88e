// The response reader and the decoder on arbitrary bytes, delivered in
// pieces whose sizes come from the input too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/http_response.h"
#include "memory_stream.h"
#include "http/response_decoder.h"

namespace {

vistrel::MemoryStream Script(const uint8_t* data, size_t size) {
    vistrel::MemoryStream stream;
    size_t pos = 0;
    while (pos < size) {
        const size_t piece = 1 + data[pos] % 64;
        ++pos;
        const size_t n = piece < size - pos ? piece : size - pos;
        stream.Push(std::string(reinterpret_cast<const char*>(data + pos), n));
        pos += n;
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t bufferSize = 1 + data[0] * 8u;
    {
        vistrel::MemoryStream stream = Script(data + 1, size - 1);
        std::vector<char> buffer(bufferSize);
        const int n = vistrel::HttpReadResponse(stream, buffer.data(), buffer.size(), 1);
        if (n > static_cast<int>(bufferSize)) {
            __builtin_trap();
        }
    }
    {
        vistrel::MemoryStream stream = Script(data + 1, size - 1);
        vistrel::ResponseDecoder decoder;
        decoder.Read(stream, 1);
    }
    return 0;
}
