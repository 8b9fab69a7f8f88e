/*
 * Writes the device list as tab-separated text and reads such files back into camera packets.
 * Writing joins the header with one line per packet, each column followed by the tab count in
 * kTabsAfter. Reading refuses oversized files, splits the text into non-empty lines and requires a
 * first VERSION line whose value is 1. It then parses each following line that does not start with
 * '#'. A line in the exact export layout is split at its tabs; any other line is split loosely at
 * blanks, tabs, brackets and commas. MakeRow then checks both kinds column by column, giving a
 * packet or the reason it was skipped.
 */
#include "listfile/list_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "discovery/device_row_format.h"
#include "platform/network_adapters.h"
#include "platform/number_text.h"
#include "platform/replace_file.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader =
    "VERSION = 1\r\n\r\n#IP Address\t\tHTTP port\tIP Type\t\tModel\t\tMAC Address\t\tServer "
    "Name\t\tNetmask\t\t\tGateway\t\t\tDNS1\t\t\tDNS2\t\t\tVersion\t\tKDSP Version\t\tIPv6 "
    "Address\t\tWEB Mode\r\n";
// The Column enum below indexes these 14 columns in the same order.
constexpr size_t kColumns = 14;
// Tabs the export writes after each column; the last ends the line.
constexpr std::array<size_t, kColumns> kTabsAfter = {2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 0};
constexpr const char* kLooseDelimiters = " [],\n\r\t";
// Loose lines get this limit on the server name, usually a tighter one than the field-size limit
// exact lines get.
constexpr size_t kMaxLooseServerName = 21;

enum Column {
    kIp,
    kPort,
    kIpType,
    kModel,
    kMac,
    kName,
    kNetmask,
    kGateway,
    kDns1,
    kDns2,
    kVersion,
    kKdsp,
    kIpv6,
    kWebMode
};

// Tab, CR and LF are control bytes too, so a camera text can never end a line or shift a column.
std::string Printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

bool HasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Only blanks are trimmed; "  ab " gives "ab", and an all-blank text gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The 14 columns of a line in the exact layout the export writes, or none.
std::optional<std::array<std::string_view, kColumns>> SplitExact(std::string_view line) {
    std::array<std::string_view, kColumns> columns;
    size_t at = 0;
    for (size_t i = 0; i < kColumns; ++i) {
        // The last column takes the rest of the line; every other column ends at the next tab.
        const size_t end = i + 1 == kColumns ? line.size() : line.find('\t', at);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        columns[i] = line.substr(at, end - at);
        at = end;
        // Exactly the listed number of tabs must follow each column, e.g. one after DNS1 and two
        // after the other columns.
        for (size_t tab = 0; tab < kTabsAfter[i]; ++tab, ++at) {
            if (at >= line.size() || line[at] != '\t') {
                return std::nullopt;
            }
        }
    }
    // The last column would otherwise silently absorb a trailing tab.
    if (columns[kWebMode].find('\t') != std::string_view::npos) {
        return std::nullopt;
    }
    return columns;
}

// Empty columns disappear here: "a,,b" gives "a" and "b", which is why empty IPv6 is refused for
// loose lines.
std::vector<std::string_view> SplitLoose(std::string_view line) {
    std::vector<std::string_view> pieces;
    size_t at = line.find_first_not_of(kLooseDelimiters);
    while (at != std::string_view::npos) {
        const size_t end = line.find_first_of(kLooseDelimiters, at);
        pieces.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(kLooseDelimiters, end);
    }
    return pieces;
}

// The loose split's columns: the server name runs up to the first column
// holding "255.", the netmask.
std::array<std::string, kColumns> AssignLoose(const std::vector<std::string_view>& pieces) {
    std::array<std::string, kColumns> columns;
    size_t at = 0;
    // Past the last piece it yields empty strings, so a short line fills up with empties that fail
    // validation later.
    auto next = [&]() { return at < pieces.size() ? std::string(pieces[at++]) : std::string(); };
    for (size_t i = kIp; i <= kName; ++i) {
        columns[i] = next();
    }
    // A name with blanks was split apart; "Front" and "Door" are joined back as "Front Door" until
    // a piece holds "255.".
    while (at < pieces.size() && pieces[at].find("255.") == std::string_view::npos) {
        columns[kName] += " " + std::string(pieces[at++]);
    }
    for (size_t i = kNetmask; i < kColumns; ++i) {
        columns[i] = next();
    }
    return columns;
}

// Rejects empty text, anything over 16 characters, and the all-ones address as well as whatever
// ParseIpv4 refuses.
std::optional<uint32_t> Address(std::string_view text) {
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    const auto address = ParseIpv4(text);
    if (!address || *address == 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return address;
}

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Exact lines allow the field-size name and an empty IPv6 column; loose lines allow neither.
struct Limits {
    size_t maxServerName;
    bool emptyIpv6Allowed;
};

// The row of a valid line; reason says which column failed.
ListLine MakeRow(const std::array<std::string, kColumns>& c, const Limits& limits) {
    ListLine result;
    // The returned result has no packet, which is how callers tell a skipped line.
    auto fail = [&](const char* why) {
        result.reason = why;
        return result;
    };
    KdspPacket packet{};
    ServerInfo& info = packet.info;
    // Pairs each address column with its ServerInfo member so one loop checks all five;
    // kAddressErrors follows the same order.
    const std::array<std::pair<Column, uint32_t ServerInfo::*>, 5> addresses{{
        {kIp, &ServerInfo::ipAddress},
        {kNetmask, &ServerInfo::netmask},
        {kGateway, &ServerInfo::gateway},
        {kDns1, &ServerInfo::dns1},
        {kDns2, &ServerInfo::dns2},
    }};
    static constexpr const char* kAddressErrors[] = {"bad IP address", "bad netmask", "bad gateway",
                                                     "bad DNS1", "bad DNS2"};
    for (size_t i = 0; i < addresses.size(); ++i) {
        const auto address = Address(c[addresses[i].first]);
        if (!address) {
            return fail(kAddressErrors[i]);
        }
        info.*addresses[i].second = *address;
    }
    // Ports below 80 are refused too, not only out-of-range ones.
    const auto port = ParseInteger(c[kPort], 80, 65535);
    if (!port) {
        return fail("HTTP port not 80 to 65535");
    }
    info.httpPort = static_cast<uint16_t>(*port);
    if (c[kIpType] != "static" && c[kIpType] != "dhcp") {
        return fail("IP type not \"static\" or \"dhcp\"");
    }
    info.ipType = c[kIpType] == "dhcp" ? 1 : 0;
    // A NUL would cut the stored text short, and the export blanks the rest:
    // either way the row would not say what the file says.
    for (const Column text : {kModel, kName, kVersion, kIpv6}) {
        if (HasControlByte(c[text])) {
            return fail("text holding a control character");
        }
    }
    // Only the model is trimmed before its length check; name, version and IPv6 keep their blanks.
    const std::string_view model = Trimmed(c[kModel]);
    if (model.size() < 3 || model.size() > 31) {
        return fail("model not 3 to 31 characters");
    }
    const std::string_view mac = Trimmed(c[kMac]);
    // An empty MAC is allowed and leaves the device key bytes zero.
    if (!mac.empty() && (mac.size() != 12 || !std::all_of(mac.begin(), mac.end(), IsUpperHex))) {
        return fail("MAC address not 12 upper-case hexadecimal digits");
    }
    // Each hex pair fills one key byte from index 2: "00A1…" sets deviceKey[2] to 0x00 and
    // deviceKey[3] to 0xA1.
    for (size_t i = 0; i < mac.size(); i += 2) {
        info.deviceKey[2 + i / 2] =
            static_cast<uint8_t>(std::stoi(std::string(mac.substr(i, 2)), nullptr, 16));
    }
    const std::string& name = c[kName];
    if (name.size() > limits.maxServerName || name.find_first_of("\"';") != std::string::npos) {
        return fail("server name too long or holding a quote or ';'");
    }
    const std::string& kdsp = c[kKdsp];
    // The third letter becomes the header kind below: "SFK" gives 'K'.
    if (kdsp != "SFI" && kdsp != "SFJ" && kdsp != "SFK") {
        return fail("KDSP version not SFI, SFJ or SFK");
    }
    const std::string& ipv6 = c[kIpv6];
    if ((ipv6.empty() && !limits.emptyIpv6Allowed) || ipv6.size() > 64) {
        return fail("IPv6 address empty or too long");
    }
    const std::string& webMode = c[kWebMode];
    // The size check refuses "007", which ParseInteger alone might accept as 7.
    const auto mode = webMode.size() <= 2 ? ParseInteger(webMode, 0, 99) : std::nullopt;
    if (!mode) {
        return fail("web mode not a number of one or two digits");
    }
    info.webMode = static_cast<uint32_t>(*mode);
    packet.hdr.magic[0] = 'S';
    packet.hdr.magic[1] = 'F';
    packet.hdr.kind = kdsp[2];
    SetFieldText(info.model, model);
    SetFieldText(info.serverName, name);
    SetFieldText(info.version, c[kVersion]);
    SetFieldText(info.ipv6Address, ipv6);
    result.packet = packet;
    return result;
}

// Binary mode keeps CR bytes so Lines can split at them.
std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

struct NumberedLine {
    size_t number;
    std::string_view text;
};

// Non-empty lines, split at line feeds and carriage returns.
std::vector<NumberedLine> Lines(std::string_view text) {
    std::vector<NumberedLine> lines;
    size_t number = 1;
    size_t start = 0;
    // Runs one past the end so a last line without a line feed is still taken.
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size() || text[i] == '\n' || text[i] == '\r';
        if (!end) {
            continue;
        }
        if (i > start) {
            lines.push_back({number, text.substr(start, i - start)});
        }
        // Only LF advances the number, so a CR LF pair counts as one line and skipped empty lines
        // still count.
        if (i < text.size() && text[i] == '\n') {
            ++number;
        }
        start = i + 1;
    }
    return lines;
}

// The value of "VERSION" on its line: after blanks, tabs and '=' and an
// opening quote, up to a quote, '#' or ';'.
std::optional<std::string_view> VersionValue(std::string_view line) {
    constexpr std::string_view kKey = "VERSION";
    // "VERSION" must be followed by a tab, blank or '=', so "VERSIONS = 1" is not a version line.
    if (line.substr(0, kKey.size()) != kKey || line.size() == kKey.size() ||
        std::strchr("\t =", line[kKey.size()]) == nullptr) {
        return std::nullopt;
    }
    std::string_view value = line.substr(kKey.size());
    // min guards the npos returned when the value is all separators.
    value.remove_prefix(std::min(value.find_first_not_of("\t ="), value.size()));
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
        value.remove_prefix(1);
    }
    // `VERSION = "1" # note` yields "1"; the caller trims blanks.
    return value.substr(0, value.find_first_of("\"'#;"));
}

}  // namespace

std::string ListFileHeader() {
    return kHeader;
}

std::string ListFileLine(const KdspPacket& packet) {
    const ServerInfo& info = packet.info;
    const std::array<std::string, kColumns> columns{
        Ipv4ToText(info.ipAddress),
        std::to_string(info.httpPort),
        info.ipType == 0 ? "static" : "dhcp",
        Printable(FieldText(info.model)),
        MacText(info),
        Printable(FieldText(info.serverName)),
        Ipv4ToText(info.netmask),
        Ipv4ToText(info.gateway),
        Ipv4ToText(info.dns1),
        Ipv4ToText(info.dns2),
        Printable(FieldText(info.version)),
        // The generation, not the raw kind: a K camera may answer as 'J' with
        // flags, and the file has no flags to tell it by.
        Printable(std::string{packet.hdr.magic[0], packet.hdr.magic[1], Generation(packet.hdr)}),
        Printable(FieldText(info.ipv6Address)),
        std::to_string(info.webMode),
    };
    std::string line;
    // Tabs follow kTabsAfter, so every written line passes SplitExact on reading.
    for (size_t i = 0; i < kColumns; ++i) {
        line += columns[i];
        line.append(kTabsAfter[i], '\t');
    }
    return line + "\r\n";
}

// The whole text is built in memory before ReplaceFileText writes it.
bool WriteListFile(const fs::path& file, std::span<const KdspPacket> rows, std::string& error) {
    std::string text = ListFileHeader();
    for (const auto& row : rows) {
        text += ListFileLine(row);
    }
    return ReplaceFileText(file, text, error);
}

ListLine ParseListLine(std::string_view line) {
    // A line of only CR and LF becomes empty, since npos plus one wraps to 0.
    line = line.substr(0, line.find_last_not_of("\r\n") + 1);
    if (const auto exact = SplitExact(line)) {
        std::array<std::string, kColumns> columns;
        std::copy(exact->begin(), exact->end(), columns.begin());
        // The name may be one character shorter than the serverName field.
        return MakeRow(columns, {sizeof(ServerInfo::serverName) - 1, true});
    }
    return MakeRow(AssignLoose(SplitLoose(line)), {kMaxLooseServerName, false});
}

ListFileRows ReadListFile(const fs::path& path) {
    ListFileRows result;
    std::error_code ec;
    // A size error leaves the default status kCannotOpen.
    const auto size = fs::file_size(path, ec);
    if (ec) {
        return result;
    }
    if (size > kMaxListFileSize) {
        result.status = ListFileRows::Status::kTooLarge;
        return result;
    }
    const auto text = ReadWhole(path);
    if (!text) {
        return result;
    }
    const auto lines = Lines(*text);
    // The first line that parses as VERSION counts; lines before it are ignored.
    const auto version = std::find_if(lines.begin(), lines.end(), [](const NumberedLine& line) {
        return VersionValue(line.text).has_value();
    });
    if (version == lines.end() ||
        ParseInteger(Trimmed(*VersionValue(version->text)), 1, 1) != std::optional<int64_t>(1)) {
        result.status = ListFileRows::Status::kNoVersion;
        return result;
    }
    result.status = ListFileRows::Status::kRead;
    for (auto it = version + 1; it != lines.end(); ++it) {
        // front() is safe since Lines gives only non-empty lines; comment lines are neither rows
        // nor reported as skipped.
        if (it->text.front() == '#') {
            continue;
        }
        ListLine line = ParseListLine(it->text);
        if (line.packet) {
            result.rows.push_back(*line.packet);
        } else {
            result.skipped.push_back({it->number, std::move(line.reason)});
        }
    }
    return result;
}

// Names, model and MAC are left out, so two rows differing only in them match.
bool SameListEntry(const ServerInfo& a, const ServerInfo& b) {
    return a.ipAddress == b.ipAddress && a.netmask == b.netmask && a.gateway == b.gateway &&
           a.dns1 == b.dns1 && a.dns2 == b.dns2 && a.httpPort == b.httpPort;
}

}  // namespace vistrel
