// tcfg_util on arbitrary file contents, read from disk as the program reads
// them. The first line of the input names the key and the column delimiter;
// the whole input is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "http/tcfg_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vistrel;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string::npos || newline < 2) {
        return 0;
    }
    const std::string key = input.substr(1, newline - 1).c_str();
    const std::string delimiters = input.substr(0, 1) + " ";
    TcfgFilePtr file = TcfgOpenExisting(fuzz::WriteInputFile(data, size, "tcfg_fuzz"));
    const int count = TcfgLoad(file.get());
    if (count < 0) {
        return 0;
    }
    const size_t valueLength = 1 + data[0] % 40;
    char value[41];
    int offset = 0, length = 0;
    for (int skip = 0; skip < 3; ++skip) {
        TcfgFindKey(file.get(), 0, key.c_str(), value, valueLength, &offset, &length, skip);
    }
    TcfgGetValue(file.get(), key.c_str(), value, valueLength);
    for (int line = 0; line < count && line < 8; ++line) {
        for (int column = 0; column < 4; ++column) {
            TcfgGetColumn(file.get(), line, column, delimiters.c_str(), value, valueLength, &offset,
                          &length);
        }
    }
    TcfgClose(std::move(file));
    return 0;
}
