// The chunk decoder: whatever the size lines say, it never writes past its
// capacity and reports either a total within it or a negative code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/http_response.h"
#include "memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t capacity = data[0] * 4u;
    const size_t split = data[1];
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    vistrel::MemoryStream stream;
    stream.Push(input.substr(0, split));
    if (split < input.size()) {
        stream.Push(input.substr(split));
    }
    std::vector<char> buffer(capacity);
    size_t total = 0;
    const int rc = vistrel::HttpReadChunkedBody(stream, buffer.data(), capacity, 1, &total);
    if (rc == 0 && total > capacity) {
        __builtin_trap();
    }
    return 0;
}
