// The per-camera credentials file of the command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/credentials_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto table = vistrel::cli::ParseCredentialsCsv(text, error);
    if (!table && error.empty()) {
        __builtin_trap();  // a refused file must say why
    }
    if (table) {
        for (const auto& [mac, credential] : *table) {
            if (mac.size() != 12) {
                __builtin_trap();  // keys are MACs as listed
            }
        }
    }
    return 0;
}
