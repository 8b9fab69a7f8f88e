// Language files as the program loads them: read from disk, legacy code
// pages converted, sections and keys looked up.
#include <cstddef>
#include <cstdint>

#include "frontend/lang_ini.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vistrel::CLangIni texts;
    texts.SetPath(vistrel::fuzz::WriteInputFile(data, size, "lang_fuzz"));
    texts.SetLegacyCodePage(size > 0 && data[0] % 2 ? "SHIFT_JIS" : "CP1252");
    if (!texts.Load()) {
        return 0;
    }
    texts.GetText("Message", "NotReady");
    texts.GetText("", "");
    return 0;
}
