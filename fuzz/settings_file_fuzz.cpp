// The settings file as the program reads and rewrites it.
#include <cstddef>
#include <cstdint>

#include "frontend/settings_file.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vistrel::SettingsFile settings(vistrel::fuzz::WriteInputFile(data, size, "settings_fuzz"));
    settings.ReadSetting("Nodaris", "X_POS");
    settings.WriteSetting("Nodaris", "Y_POS", 42);
    if (settings.ReadSetting("Nodaris", "Y_POS") != 42) {
        __builtin_trap();  // a written value must read back
    }
    return 0;
}
