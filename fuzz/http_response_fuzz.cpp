// The response reader, and the request call that reads a camera's answer
// through it, on arbitrary bytes delivered in pieces whose sizes come from the
// input too.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "access/camera_request.h"
#include "http/http_response.h"
#include "memory_stream.h"

namespace {

// Pushes the bytes into the stream in order as pieces of 1 to 64 bytes, each sized by a leading
// byte mod 64 plus 1, with the last piece cut to what remains. For example, bytes 0x03 A B C D
// give a piece size of 4, then push "ABCD" and stop.
void Script(const uint8_t* data, size_t size, vistrel::MemoryStream& stream) {
    size_t pos = 0;
    while (pos < size) {
        const size_t piece = 1 + data[pos] % 64;
        ++pos;
        const size_t n = piece < size - pos ? piece : size - pos;
        stream.Push(std::string(reinterpret_cast<const char*>(data + pos), n));
        pos += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vistrel;
    if (size < 1) {
        return 0;
    }
    // The buffer runs from 1 to 2041 bytes (1 + 255 * 8), so answers cut short by a small buffer
    // are reached as well as whole ones.
    const size_t bufferSize = 1 + data[0] * 8u;
    {
        MemoryStream stream;
        Script(data + 1, size - 1, stream);
        std::vector<char> buffer(bufferSize);
        const int n = HttpReadResponse(stream, buffer.data(), buffer.size(), 1);
        if (n > static_cast<int>(bufferSize)) {
            __builtin_trap();
        }
    }
    {
        static std::mutex tlsLock;
        MemoryStreamOpener opener;
        // The opener's stream gets the same pieces, so the request call reads exactly what the
        // bare reader read above.
        Script(data + 1, size - 1, opener.Add());
        AccessContext context{tlsLock, RealClock(), nullptr, &opener};
        const CameraAnswer answer =
            SendCameraRequest({"192.168.77.5", 80, false}, "admin", "b:pw", "/x.cgi", context,
                              {1, kPageDeadline, bufferSize});
        // The answer text must fit the buffer size, a nonzero status must have at most three
        // digits, and an answered request must carry no failure.
        if (answer.text.size() > bufferSize || (answer.status != 0 && answer.status > 999) ||
            (answer.Answered() && answer.failure != AccessFailure::kNone)) {
            __builtin_trap();
        }
    }
    return 0;
}
