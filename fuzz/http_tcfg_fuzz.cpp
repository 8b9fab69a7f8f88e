// tcfg_util on arbitrary file contents: the first line of the input names
// the key and the column delimiters, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/tcfg_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string::npos || newline < 2) {
        return 0;
    }
    const std::string key = input.substr(1, newline - 1).c_str();
    const std::string delimiters = input.substr(0, 1) + " ";
    vistrel::TcfgFile file;
    file.path = "fuzz";
    file.size = static_cast<long>(size - newline - 1);
    file.content.assign(input.begin() + static_cast<long>(newline) + 1, input.end());
    file.content.push_back('\0');
    file.lines.assign(vistrel::kTcfgMaxLines, nullptr);
    const int count =
        vistrel::TcfgSplit(file.content.data(), "\n\r", file.lines.data(), vistrel::kTcfgMaxLines);
    file.lines.resize(static_cast<size_t>(count));
    const size_t valueLength = 1 + data[0] % 40;
    char value[41];
    int offset = 0, length = 0;
    for (int skip = 0; skip < 3; ++skip) {
        vistrel::TcfgFindKey(&file, 0, key.c_str(), value, valueLength, &offset, &length, skip);
    }
    for (int line = 0; line < count && line < 8; ++line) {
        for (int column = 0; column < 4; ++column) {
            vistrel::TcfgGetColumn(&file, line, column, delimiters.c_str(), value, valueLength,
                                   &offset, &length);
        }
    }
    return 0;
}
