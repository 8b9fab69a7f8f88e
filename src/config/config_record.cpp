/*
 * Encodes and decodes the fixed-size header file of a configuration set. It holds the model text,
 * port records from byte 32, the model code, the control file size and the record count, with
 * integers stored least significant byte first. Decoding checks every field before it returns a
 * header, so a loaded header only carries a model and code that pass the safe-name checks.
 */
#include "config/config_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "config/safe_name.h"

namespace vistrel {

namespace {

// Header layout: module records start at 32, after the model text, and the code, size and count
// follow at fixed offsets.
constexpr size_t kModelOffset = 0;
constexpr size_t kModelField = 32;
constexpr size_t kModulesOffset = 32;
constexpr size_t kModelCodeOffset = 432;
constexpr size_t kModelCodeField = 4;
constexpr size_t kSizeOffset = 436;
constexpr size_t kCountOffset = 440;

// Offsets within one module record: the ids at 0 and 4, then the name.
constexpr size_t kNameOffset = 8;
constexpr size_t kNameField = 48;
// The numeric fields after the name, in record order.
constexpr size_t kNumbersOffset = 56;

// Least significant byte first, and a negative value keeps its two's-complement bits. Example: 258
// is written as bytes 02 01 00 00.
void PutInt32(std::span<char> bytes, size_t offset, int32_t value) {
    const auto raw = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((raw >> (8 * i)) & 0xFF);
    }
}

int32_t GetInt32(std::span<const char> bytes, size_t offset) {
    uint32_t raw = 0;
    for (size_t i = 0; i < 4; ++i) {
        raw |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return static_cast<int32_t>(raw);
}

// At most field-1 bytes are copied, so a zero byte is left only if the buffer was zeroed
// beforehand, as EncodeCamCtlHeader's is.
void PutText(std::span<char> bytes, size_t offset, size_t field, std::string_view text) {
    const size_t count = std::min(text.size(), field - 1);
    std::memcpy(bytes.data() + offset, text.data(), count);
}

// The text up to its terminator, or none when the field has no terminator.
std::optional<std::string> GetText(std::span<const char> bytes, size_t offset, size_t field) {
    // A field with no zero byte inside it is rejected rather than read past.
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(field);
    const auto nul = std::find(begin, end, '\0');
    if (nul == end) {
        return std::nullopt;
    }
    return std::string(begin, nul);
}

// The list's order is the record's order: field k sits at kNumbersOffset + 4k, so the 11 fields
// take bytes 56 to 99.
std::array<int32_t CamModuleInfo::*, 11> NumberFields() {
    return {&CamModuleInfo::audioInstalled, &CamModuleInfo::quality,      &CamModuleInfo::imgSize,
            &CamModuleInfo::frameRate,      &CamModuleInfo::osdTimeStamp, &CamModuleInfo::mdEnable,
            &CamModuleInfo::mdSens,         &CamModuleInfo::codecType,    &CamModuleInfo::gopValue,
            &CamModuleInfo::cbrValue,       &CamModuleInfo::videoFormat};
}

void EncodeModule(std::span<char> record, const CamModuleInfo& module) {
    PutInt32(record, 0, module.moduleId);
    PutInt32(record, 4, module.portId);
    PutText(record, kNameOffset, kNameField, module.cameraName);
    size_t offset = kNumbersOffset;
    for (const auto field : NumberFields()) {
        PutInt32(record, offset, module.*field);
        offset += 4;
    }
}

// Mirrors EncodeModule field by field. Only a name without a terminator fails the record.
std::optional<CamModuleInfo> DecodeModule(std::span<const char> record) {
    CamModuleInfo module;
    module.moduleId = GetInt32(record, 0);
    module.portId = GetInt32(record, 4);
    auto name = GetText(record, kNameOffset, kNameField);
    if (!name) {
        return std::nullopt;
    }
    module.cameraName = std::move(*name);
    size_t offset = kNumbersOffset;
    for (const auto field : NumberFields()) {
        module.*field = GetInt32(record, offset);
        offset += 4;
    }
    return module;
}

}  // namespace

std::array<char, kHeaderFileSize> EncodeCamCtlHeader(const CamCtlHeader& header) {
    std::array<char, kHeaderFileSize> bytes{};
    PutText(bytes, kModelOffset, kModelField, header.model);
    // Modules past kMaxModules are dropped, and the stored count matches the records written.
    const size_t count = std::min(header.modules.size(), kMaxModules);
    for (size_t i = 0; i < count; ++i) {
        EncodeModule(
            std::span(bytes).subspan(kModulesOffset + i * kModuleRecordSize, kModuleRecordSize),
            header.modules[i]);
    }
    PutText(bytes, kModelCodeOffset, kModelCodeField, header.modelCode);
    PutInt32(bytes, kSizeOffset, header.controlFileSize);
    PutInt32(bytes, kCountOffset, static_cast<int32_t>(count));
    return bytes;
}

std::optional<CamCtlHeader> DecodeCamCtlHeader(std::span<const char> bytes) {
    // Only exactly kHeaderFileSize bytes are accepted.
    if (bytes.size() != kHeaderFileSize) {
        return std::nullopt;
    }
    CamCtlHeader header;
    auto model = GetText(bytes, kModelOffset, kModelField);
    auto code = GetText(bytes, kModelCodeOffset, kModelCodeField);
    const int32_t size = GetInt32(bytes, kSizeOffset);
    const int32_t count = GetInt32(bytes, kCountOffset);
    // Model and code must be terminated and pass their safe-name checks. The size must lie between
    // 0 and kMaxControlFileSize, and the count between 1 and kMaxModules.
    if (!model || !IsSafeModelName(*model) || !code || !IsSafeModelCode(*code) || size < 0 ||
        size > static_cast<int32_t>(kMaxControlFileSize) || count < 1 ||
        count > static_cast<int32_t>(kMaxModules)) {
        return std::nullopt;
    }
    header.model = std::move(*model);
    header.modelCode = std::move(*code);
    header.controlFileSize = size;
    // Only the first count records are read; slots after them are ignored.
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        auto module =
            DecodeModule(bytes.subspan(kModulesOffset + i * kModuleRecordSize, kModuleRecordSize));
        if (!module) {
            return std::nullopt;
        }
        header.modules.push_back(std::move(*module));
    }
    return header;
}

}  // namespace vistrel
