/*
 * Pure helpers for the window program. They pick a language file, read the locale, match switches
 * and substitute arguments into texts. They also build a camera's home page address, choose
 * refusal keys and context menus, compare and sort rows, compute gradient bands and percentages,
 * and read a bitmap's first pixel. Apart from the constant language map, nothing is shared between
 * calls.
 */
#include "frontend/app_texts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "discovery/device_row_format.h"
#include "platform/network_adapters.h"

namespace vistrel {

std::string LanguageFileForLocale(std::string_view locale) {
    static const std::map<std::string, std::string, std::less<>> kFiles = {
        {"zh", "chinese_traditional.ini"},
        {"de", "german.ini"},
        {"en", "english.ini"},
        {"es", "spanish.ini"},
        {"it", "italian.ini"},
        {"ja", "japanese.ini"},
        {"ko", "korean.ini"},
        {"pt", "portuguese.ini"},
        {"tr", "turkish.ini"},
    };
    // The language is the text before the first of "_.@-" and is matched case-insensitively:
    // "de_DE.UTF-8" gives "de" and german.ini, "pt-BR" gives portuguese.ini, and "C" or any
    // unknown code gives english.ini.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@-"));
    std::string lower(language);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto it = kFiles.find(lower);
    return it == kFiles.end() ? "english.ini" : it->second;
}

std::string SystemLocale() {
    // The standard precedence applies: LC_ALL, then LC_MESSAGES, then LANG. An empty value is
    // skipped, and "C" is returned when none is set.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

// Each argument is upper-cased and stripped of whitespace before an exact comparison, so a name
// containing lower case letters or spaces never matches.
bool IsSwitchGiven(const std::vector<std::string>& args, std::string_view name) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
        std::string folded;
        for (const char c : arg) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return folded == name;
    });
}

namespace {

// The text is scanned once. "%%" becomes "%", and "%d", "%u" and "%s" each take the next argument
// verbatim, whatever the argument holds. Once the arguments run out, the placeholders stay
// literal: "%d of %d" with {"3"} gives "3 of %d". Substituted text is never rescanned, so a "%"
// inside an argument is kept as it is.
template <typename Arguments>
std::string FormatInOnePass(std::string_view text, const Arguments& args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char kind = text[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next != args.end() && (kind == 'd' || kind == 'u' || kind == 's')) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string FormatText(std::string_view text, std::string_view arg) {
    return FormatText(text, {arg});
}

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args) {
    return FormatInOnePass(text, args);
}

std::string FormatText(std::string_view text, const std::vector<std::string>& args) {
    return FormatInOnePass(text, args);
}

std::string StartupFailedText(int startCode) {
    return FormatText("Startup is failed(errcode=%d)", std::to_string(startCode));
}

// Only the two characters backslash and n become a newline; any other backslash is kept.
std::string ExpandLineBreaks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> HomePageUrl(const ServerInfo& info) {
    if (info.ipAddress == 0) {
        return std::nullopt;
    }
    const bool secureMode = info.webMode == 2 || info.webMode == 4 || info.webMode == 8;
    const char* scheme = secureMode && info.webHttpFlag != 1 ? "https" : "http";
    return std::string(scheme) + "://" + Ipv4ToText(info.ipAddress) + ":" +
           std::to_string(info.httpPort);
}

// The checks run in order: not started, then nothing selected, then too many. An empty key means
// the action is allowed.
std::string_view SelectionRefusalKey(bool clientStarted, size_t selected,
                                     std::string_view tooManyKey) {
    if (!clientStarted) {
        return "NotReady";
    }
    if (selected == 0) {
        return "SelectAnItem";
    }
    return selected > kMaxSelectedCameras ? tooManyKey : "";
}

// No rows gives Empty whatever is selected; rows with no selection give None; any selected camera
// in web mode 8 gives Reduced.
ContextMenu ChooseContextMenu(size_t rowCount, const std::vector<uint32_t>& selectedWebModes) {
    if (rowCount == 0) {
        return ContextMenu::Empty;
    }
    if (selectedWebModes.empty()) {
        return ContextMenu::None;
    }
    const bool anyMode8 =
        std::find(selectedWebModes.begin(), selectedWebModes.end(), 8u) != selectedWebModes.end();
    return anyMode8 ? ContextMenu::Reduced : ContextMenu::Full;
}

namespace {

// Both values are converted to int before subtracting, so unsigned fields cannot wrap; ports 80
// and 8080 give -8000.
template <typename T>
int Subtract(T a, T b) {
    return static_cast<int>(a) - static_cast<int>(b);
}

}  // namespace

// The result is negative, zero or positive in the manner of strcmp, and any unknown column
// compares equal.
int CompareRows(int column, const KdspPacket& a, const KdspPacket& b) {
    const ServerInfo& x = a.info;
    const ServerInfo& y = b.info;
    switch (column) {
        case 0:
            return FieldText(x.model).compare(FieldText(y.model));
        case 1:
            // Keys are ordered by raw byte values.
            return std::memcmp(x.deviceKey, y.deviceKey, kDeviceKeySize);
        case 2: {
            // A row without an address shows its link-local one and sorts by it.
            const uint32_t p = ntohl(ShownIpAddress(x)), q = ntohl(ShownIpAddress(y));
            return p < q ? -1 : p > q ? 1 : 0;
        }
        case 3:
            return Subtract(x.ipType, y.ipType);
        case 4:
            return FieldText(x.serverName).compare(FieldText(y.serverName));
        case 5:
            return Subtract(x.httpPort, y.httpPort);
        case 6:
            return FieldText(x.version).compare(FieldText(y.version));
        case 7:
            return Subtract(GetRowStatus(x), GetRowStatus(y));
        default:
            return 0;
    }
}

// order holds indices into rows. The stable sort keeps the existing order of equal rows, so a
// previous sort acts as the tie-break.
void SortRows(std::vector<size_t>& order, const std::vector<DeviceRow>& rows, int column,
              bool ascending) {
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        const int c = CompareRows(column, rows[i].packet, rows[j].packet);
        return ascending ? c < 0 : c > 0;
    });
}

// Each band is one step of the largest channel difference, using integer division. From (0,0,0) to
// (10,4,0) this gives 10 bands, band 5 being (5,2,0), and the end colour itself is never included.
// Equal colours give 255 copies of the start colour.
std::vector<Rgb> GradientBands(Rgb start, Rgb end) {
    const int count =
        std::max({std::abs(end.r - start.r), std::abs(end.g - start.g), std::abs(end.b - start.b)});
    if (count == 0) {
        return std::vector<Rgb>(255, start);
    }
    std::vector<Rgb> bands;
    bands.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        bands.push_back({start.r + (end.r - start.r) * i / count,
                         start.g + (end.g - start.g) * i / count,
                         start.b + (end.b - start.b) * i / count});
    }
    return bands;
}

std::string PercentText(int position, int lower, int upper) {
    char text[32];
    // Equal bounds give 0 rather than dividing by zero; position 5 within 0..10 gives " 50 %".
    const double percent = upper == lower ? 0.0 : (position - lower) * 100.0 / (upper - lower);
    std::snprintf(text, sizeof text, "%3.0f %%", percent);
    return text;
}

// The pixel-data offset is read at byte 10 and the bit depth at byte 28. Stored bytes are blue,
// green, red, and they come back as 0xRRGGBB. A 24- or 32-bit image whose offset leaves fewer than
// 3 bytes gives 0xFFFFFF. Any other depth, a file under 54 bytes, or a file not starting with "BM"
// gives none.
std::optional<uint32_t> FirstStoredPixelColour(const std::vector<uint8_t>& bmp) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bmp.data() + at, sizeof v);
        return v;
    };
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        return std::nullopt;
    }
    const uint32_t offset = u32(10);
    const uint16_t bits = static_cast<uint16_t>(bmp[28] | (bmp[29] << 8));
    if ((bits != 24 && bits != 32) || offset > bmp.size() || bmp.size() - offset < 3) {
        return bits == 24 || bits == 32 ? std::optional<uint32_t>(0xFFFFFF) : std::nullopt;
    }
    return static_cast<uint32_t>(bmp[offset + 2] << 16 | bmp[offset + 1] << 8 | bmp[offset]);
}

}  // namespace vistrel
