#pragma once

// Small pure rules of the window: language choice, switches, text formatting,
// home pages, the context menu, sorting and the progress bar.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/device_list.h"

namespace vistrel {

inline constexpr const char* kAppName = "Vistrel";
// The project version, set where the package takes its version too.
inline constexpr const char* kAppVersion = VISTREL_VERSION;

// "english.ini", "german.ini", ... for a locale such as "de_DE.UTF-8".
std::string LanguageFileForLocale(std::string_view locale);
// The locale from LC_ALL, LC_MESSAGES or LANG.
std::string SystemLocale();

// True when an argument matches name once its blanks are removed and its
// letters made upper case ("ipv 4" is "IPV4").
bool IsSwitchGiven(const std::vector<std::string>& args, std::string_view name);

// Puts arg in place of the first %d, %u or %s of a language text and "%"
// for "%%"; any other "%" stays as it is. A translation is never a format string.
std::string FormatText(std::string_view text, std::string_view arg = {});
// The same with one argument per placeholder, in one pass: a "%s" inside an
// argument is shown as it stands.
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args);
std::string FormatText(std::string_view text, const std::vector<std::string>& args);
// Why the KDSP client did not start, as both programs say it.
std::string StartupFailedText(int startCode);
// Each backslash-n pair becomes a line break.
std::string ExpandLineBreaks(std::string_view text);

// The address a row's home page opens; none for a row without an address.
std::optional<std::string> HomePageUrl(const ServerInfo& info);

// Commands on the selected cameras take at most this many at once.
inline constexpr size_t kMaxSelectedCameras = 1024;
// The text most commands refuse too many selected cameras with; automatic
// assignment has its own ("TooMuchSelected").
inline constexpr std::string_view kTooManySelectedKey = "TooMuchSelect";
// The "Message" key that refuses a command on the selected cameras: the
// search client is not started, nothing is selected, or too much is
// (tooManyKey). Empty when the command may go on.
std::string_view SelectionRefusalKey(bool clientStarted, size_t selected,
                                     std::string_view tooManyKey = kTooManySelectedKey);

enum class ContextMenu { None, Empty, Full, Reduced };
ContextMenu ChooseContextMenu(size_t rowCount, const std::vector<uint32_t>& selectedWebModes);

// Column comparison of the device list: < 0, 0 or > 0.
int CompareRows(int column, const KdspPacket& a, const KdspPacket& b);
// Reorders row indexes by a column.
void SortRows(std::vector<size_t>& order, const std::vector<DeviceRow>& rows, int column,
              bool ascending);

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// The colour bands of the gradient progress bar.
std::vector<Rgb> GradientBands(Rgb start, Rgb end);
// "%3.0f %%" of the position within lower..upper.
std::string PercentText(int position, int lower, int upper);

// The colour (0xRRGGBB) of the first stored pixel of a 24- or 32-bit BMP file.
std::optional<uint32_t> FirstStoredPixelColour(const std::vector<uint8_t>& bmpFile);

}  // namespace vistrel
