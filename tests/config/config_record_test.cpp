// The header file's layout, its reader's refusals, and the names that reach
// folders and camera commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/safe_name.h"

namespace vistrel {
namespace {

// The second module has an empty name and a codec of -1, so both a blank name and a negative value
// are encoded.
CamCtlHeader TwoPortHeader() {
    CamCtlHeader header;
    header.model = "KD-2010";
    header.modelCode = "Q7";
    header.controlFileSize = 300;
    CamModuleInfo first{0, 0, "Gate", 1, 80, 2, 25, 1, 1, -100, 3, 30, 4000, 2};
    CamModuleInfo second{1, 1, "", 0, 60, 1, 15, 0, 0, 5, -1, 10, 2000, 0};
    header.modules = {first, second};
    return header;
}

// Writes four bytes little-endian through a uint32 cast, so -1 becomes FF FF FF FF.
void PutLe(std::string& bytes, size_t offset, int32_t value) {
    const auto raw = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>(raw >> (8 * i));
    }
}

// The expected bytes, laid out field by field from the file format.
std::string ExpectedBytes() {
    // The 444-byte layout puts a 32-byte model at 0. Four 100-byte module slots start at 32, since
    // 32 + 4*100 = 432. Each slot holds two ints, a 48-byte name at +8 and eleven ints from +56.
    // The code sits at 432, the control size at 436 and the module count at 440.
    std::string bytes(444, '\0');
    std::memcpy(bytes.data(), "KD-2010", 7);
    const int32_t modules[2][13] = {{0, 0, 1, 80, 2, 25, 1, 1, -100, 3, 30, 4000, 2},
                                    {1, 1, 0, 60, 1, 15, 0, 0, 5, -1, 10, 2000, 0}};
    for (size_t m = 0; m < 2; ++m) {
        const size_t base = 32 + m * 100;
        PutLe(bytes, base, modules[m][0]);
        PutLe(bytes, base + 4, modules[m][1]);
        for (size_t f = 0; f < 11; ++f) {
            PutLe(bytes, base + 56 + 4 * f, modules[m][2 + f]);
        }
    }
    // The second module's empty name stays all zero bytes.
    std::memcpy(bytes.data() + 32 + 8, "Gate", 4);
    std::memcpy(bytes.data() + 432, "Q7", 2);
    PutLe(bytes, 436, 300);
    PutLe(bytes, 440, 2);
    return bytes;
}

TEST(CamCtlHeaderFile, IsWrittenByteForByteAndReadBack) {
    const auto encoded = EncodeCamCtlHeader(TwoPortHeader());
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), ExpectedBytes());
    const auto decoded = DecodeCamCtlHeader(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, TwoPortHeader());
}

TEST(CamCtlHeaderFile, RefusesWhatNoSaveWrites) {
    const std::string good = ExpectedBytes();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"100 bytes", good.substr(0, 100)});
    cases.push_back({"445 bytes", good + '\0'});
    std::string unterminated = good;
    // Thirty-two 'A' bytes leave the model field with no NUL.
    std::memset(unterminated.data(), 'A', 32);
    cases.push_back({"model without terminator", unterminated});
    std::string unsafeModel = good;
    // Nine bytes are copied, so the NUL ends the name after the ';'.
    std::memcpy(unsafeModel.data(), "A;reboot", 9);
    cases.push_back({"model with ';'", unsafeModel});
    std::string size4096 = good;
    PutLe(size4096, 436, 4096);
    cases.push_back({"control file of 4096 bytes", size4096});
    std::string negative = good;
    PutLe(negative, 436, -1);
    cases.push_back({"negative size", negative});
    // Counts of 0 and 5 are refused. Five modules would not fit in the four slots.
    for (const int32_t count : {0, 5}) {
        std::string modules = good;
        PutLe(modules, 440, count);
        cases.push_back({"module count", modules});
    }
    std::string code = good;
    std::memcpy(code.data() + 432, "Q/", 2);
    cases.push_back({"model code with '/'", code});
    std::string name = good;
    // Forty-eight 'n' bytes fill the name field from 40 to 88 with no terminator.
    std::memset(name.data() + 40, 'n', 48);
    cases.push_back({"camera name without terminator", name});
    for (const auto& c : cases) {
        EXPECT_FALSE(DecodeCamCtlHeader(c.bytes)) << c.what;
    }
}

TEST(SafeNames, OnlyPlainFileNamesAndTwoCharacterCodes) {
    // 31 characters is the longest name accepted, leaving room for a terminator in the 32-byte
    // field; 32 is refused.
    const std::string longest(31, 'a');
    for (const std::string& model : std::vector<std::string>{"KD-2010", "a.b_c-9", longest}) {
        EXPECT_TRUE(IsSafeModelName(model)) << model;
    }
    for (const std::string& model :
         std::vector<std::string>{"", ".", "..", "a/b", "x;y", "a b", "$(reboot)", "a\\b",
                                  std::string(32, 'a'), std::string("a\0b", 3)}) {
        EXPECT_FALSE(IsSafeModelName(model)) << model;
    }
    EXPECT_TRUE(IsSafeModelCode("A7"));
    // A code must be exactly two characters. A dot, a blank, ';' or '%' in it is refused.
    for (const char* code : {"", "A", "ABC", "A.", "; ", "%2"}) {
        EXPECT_FALSE(IsSafeModelCode(code)) << code;
    }
}

}  // namespace
}  // namespace vistrel
