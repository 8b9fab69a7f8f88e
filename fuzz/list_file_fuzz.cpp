// The server information file reader: files come from anywhere, and every
// row it accepts must survive an export and a second read unchanged.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "listfile/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = vistrel::ReadListFile(vistrel::fuzz::WriteInputFile(data, size, "list_fuzz"));
    for (const auto& row : read.rows) {
        const std::string line = vistrel::ListFileLine(row);
        const auto again = vistrel::ParseListLine(line);
        if (!again.packet || vistrel::ListFileLine(*again.packet) != line) {
            __builtin_trap();
        }
    }
    return 0;
}
