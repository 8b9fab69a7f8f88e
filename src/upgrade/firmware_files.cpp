/*
 * Lists a firmware folder and picks, for each reported component, the file a camera family takes.
 * ListFirmwareFolder sorts plain file names in descending byte order, and FindFirmwareFile looks
 * only at the first name containing the search text, so the byte-greatest match wins.
 * MatchComponentFile sends families 'g' and 'u' to their own rules, others to their ComponentKeys,
 * and keyless families to a refusal test.
 */
#include "upgrade/firmware_files.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "upgrade/upgrade_pages.h"

namespace vistrel {
namespace {

constexpr std::string_view kRepoFileTarget = "RepoFile";
constexpr std::string_view kFirmwareDisplayName = "firmware";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

const ComponentMatch kNotSupported{false, {}, {}, {}};

// supported is true even when the search found nothing; callers tell the cases apart by the empty
// fileName.
ComponentMatch FoundFile(std::string fileName) {
    return {true, std::move(fileName), std::string(kRepoFileTarget),
            std::string(kFirmwareDisplayName)};
}

// Family 'u' cameras take firmware from 4.51 build 200 on. The name is
// "rf_ea_" followed by the version at 6 and the build at 11.
bool PassesVersionGate(std::string_view fileName) {
    // An empty name from a failed search lands here, so a 'u' component with no file reads as not
    // supported.
    if (fileName.size() < 10) {
        return false;
    }
    // Parts compare as text: "rf_ea_4.52_..." passes on the version, "rf_ea_4.51_199" fails
    // because "199" < "200", and "rf_ea_4.51_200" passes.
    if (fileName.substr(6, 4) > "4.51") {
        return true;
    }
    return fileName.size() >= 14 && fileName.substr(11, 3) >= "200";
}

ComponentMatch MatchFamilyG(std::string_view entry, const std::vector<std::string>& listing) {
    // Revision 1 is tested first, so an entry naming rf_tg1 is refused before any revision 2
    // search.
    if (Contains(entry, "rf_tg1")) {
        return kNotSupported;
    }
    if (!Contains(entry, "rf_tg2")) {
        return {};
    }
    // A revision 2 camera also takes the revision 1 file.
    std::string file = FindFirmwareFile(entry, listing);
    if (file.empty()) {
        file = FindFirmwareFile("rf_tg1", listing);
    }
    return FoundFile(std::move(file));
}

ComponentMatch MatchFamilyU(std::string_view entry, const std::vector<std::string>& listing) {
    ComponentMatch match;
    if (Contains(entry, "rf_ea")) {
        match = FoundFile(FindFirmwareFile(entry, listing));
    }
    match.supported = PassesVersionGate(match.fileName);
    return match;
}

ComponentMatch MatchOtherFamily(std::string_view entry) {
    // A component named by any of these parts is refused; any other entry gets an empty match,
    // which the caller reports as a missing file.
    for (const std::string_view part : {"ker", "rfs", "sys", "web"}) {
        if (Contains(entry, part)) {
            return kNotSupported;
        }
    }
    return {};
}

bool IsRefusedNameCharacter(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20 || c == 0x7F;
}

}  // namespace

std::vector<std::string> ListFirmwareFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads keep the walk from throwing; the first error ends it, keeping the
    // names gathered so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code type_error;
        if (it->is_regular_file(type_error)) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

std::string FindFirmwareFile(std::string_view searchText, const std::vector<std::string>& listing) {
    const auto first = std::find_if(listing.begin(), listing.end(), [&](const std::string& name) {
        return Contains(name, searchText);
    });
    // A first match containing "rpp" gives "" even if a later name would qualify.
    if (first == listing.end() || Contains(*first, "rpp")) {
        return {};
    }
    const std::string_view name = *first;
    if (name.size() >= 4) {
        // The last four characters must contain ".gz" or equal ".bin": "a.gz" and "fw.bin" pass,
        // "fw.binx" does not.
        const std::string_view tail = name.substr(name.size() - 4);
        if (Contains(tail, ".gz") || tail == ".bin") {
            return *first;
        }
    }
    return Contains(name, "ker") ? *first : std::string();
}

ComponentMatch MatchComponentFile(char family, std::string_view entry,
                                  const std::vector<std::string>& listing) {
    if (family == 'g') {
        return MatchFamilyG(entry, listing);
    }
    if (family == 'u') {
        return MatchFamilyU(entry, listing);
    }
    const auto keys = ComponentKeys(family);
    if (keys.empty()) {
        return MatchOtherFamily(entry);
    }
    const bool has_key = std::any_of(keys.begin(), keys.end(),
                                     [&](std::string_view key) { return Contains(entry, key); });
    return has_key ? FoundFile(FindFirmwareFile(entry, listing)) : ComponentMatch{};
}

std::filesystem::path FirmwarePath(const std::filesystem::path& folder,
                                   const std::string& fileName) {
    return folder / fileName;
}

FirmwarePathCheck CheckFirmwarePath(const std::filesystem::path& path) {
    constexpr std::string_view kRefusedAnywhere = "~`!@#$%^&*()+;'<>,|[]?";
    constexpr size_t kMaxPathLength = 100;
    // kRefusedAnywhere is matched against the whole path, but quotes, backslashes and control
    // bytes only against the file name.
    const std::string text = path.string();
    const std::string name = path.filename().string();
    if (text.find_first_of(kRefusedAnywhere) != std::string::npos ||
        std::any_of(name.begin(), name.end(),
                    [](char c) { return IsRefusedNameCharacter(static_cast<unsigned char>(c)); })) {
        return FirmwarePathCheck::kSpecialCharacter;
    }
    // Special characters are reported before length; a path of exactly 100 bytes passes.
    return text.size() > kMaxPathLength ? FirmwarePathCheck::kTooLong : FirmwarePathCheck::kGood;
}

const char* PathCheckKey(FirmwarePathCheck check) {
    switch (check) {
        case FirmwarePathCheck::kSpecialCharacter:
            return "PathSpecalCharErr";
        case FirmwarePathCheck::kTooLong:
            return "PathLengthOver";
        case FirmwarePathCheck::kGood:
            break;
    }
    return "";
}

}  // namespace vistrel
