#pragma once

// File parsers are fuzzed through the program's own file reading: the input
// is written to a file of this process and the parser opens it by path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace vistrel::fuzz {

inline std::string WriteInputFile(const uint8_t* data, size_t size, const char* name) {
    const auto path = std::filesystem::temp_directory_path() /
                      (std::string(name) + "." + std::to_string(::getpid()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.string();
}

}  // namespace vistrel::fuzz
