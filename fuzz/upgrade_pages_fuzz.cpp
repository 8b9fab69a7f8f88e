// The firmware upgrade's page readers and file choice: any camera on the
// segment can answer the pages, and the folder may hold any names. Every
// value read is a piece of the page, and the size check agrees with itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/firmware_files.h"
#include "upgrade/upgrade_pages.h"

namespace {

// An absent value passes; a present one must occur verbatim somewhere in the text.
bool IsPieceOf(const std::optional<std::string>& value, std::string_view text) {
    return !value || text.find(*value) != std::string_view::npos;
}

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Newlines are dropped and min clamps npos to the end. So "a\n\nb" gives "a", "", "b", while a
// trailing newline adds no empty last line.
std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void CheckPages(std::string_view text) {
    const auto info = vistrel::ReadServerInfoPage(text, true);
    Check(IsPieceOf(info.productCode, text) && IsPieceOf(info.componentText, text) &&
          IsPieceOf(info.firmwareVersion, text));
    Check(info.revisionType >= 0 && info.revisionType <= 9);
    for (const char* key : {"SYS_VER", "SYS_DATE", "SYS_MODEL", "SYF_STR1", "SYF_STR2"}) {
        Check(IsPieceOf(vistrel::ReadQuotedValue(text, key), text));
    }
    for (const auto key : {vistrel::StateKey::kRecoverState, vistrel::StateKey::kUpdateStatus,
                           vistrel::StateKey::kProgress}) {
        Check(IsPieceOf(vistrel::ReadStateValue(text, key), text));
    }
    // The web version is compared with the text stripped of blanks rather than the raw text.
    Check(IsPieceOf(vistrel::WebVersionFromVersionJs(text), vistrel::WithoutBlanks(text)));

    // Each piece must hold 1 to 8 characters and the pieces must join back to exactly the text, so
    // nothing is lost, repeated or reordered.
    std::string joined;
    for (const auto& piece : vistrel::SplitIntoPiecesOf8(text)) {
        Check(!piece.empty() && piece.size() <= 8);
        joined += piece;
    }
    Check(joined == text);
}

void CheckUploadSize(std::string_view text) {
    // With 3000 bytes sent, a good result must report either 3000 or 3000 / 1024 = 2, by integer
    // division.
    constexpr uint64_t kSent = 3000;
    const auto check = vistrel::CheckUploadedSize(text, kSent);
    Check(!check.good || check.reported == 3000 || check.reported == kSent / 1024);
    // Apart from -1, a reported size must be positive; a zero or other negative value traps.
    Check(check.reported == -1 || check.reported > 0);
    if (check.reported > 0) {
        // The size the camera reports is always good when it is what was sent.
        Check(vistrel::CheckUploadedSize(text, static_cast<uint64_t>(check.reported)).good);
    }
}

void CheckFileChoice(char family, std::string_view text) {
    const auto listing = LinesOf(text);
    // The third argument is the family byte's low three bits, 0 to 7.
    for (const auto& entry : vistrel::ComponentList(family, text, family & 7)) {
        const auto match = vistrel::MatchComponentFile(family, entry, listing);
        if (match.fileName.empty()) {
            continue;
        }
        // A chosen file must equal one of the listing's lines exactly.
        Check(std::find(listing.begin(), listing.end(), match.fileName) != listing.end());
        const auto check = vistrel::CheckFirmwarePath(vistrel::FirmwarePath("/fw", match.fileName));
        // A path judged good requires the file name to be at most 96 characters.
        Check(check != vistrel::FirmwarePathCheck::kGood || match.fileName.size() <= 96);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the family; the rest serves at once as page text and as folder listing.
    const char family = static_cast<char>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckPages(text);
    CheckUploadSize(text);
    CheckFileChoice(family, text);
    return 0;
}
