#pragma once

// The server information file: the device list written as tab-separated
// text, and read back as rows that stand for the cameras it describes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/kdsp_packet.h"

namespace vistrel {

inline constexpr const char* kListExportName = "List_Export.txt";
// Rows one open or drop adds at most.
inline constexpr size_t kMaxListRowsPerRead = 1024;
// Larger files are refused before they are loaded.
inline constexpr std::uintmax_t kMaxListFileSize = 8u * 1024 * 1024;

// "VERSION = 1", an empty line and the column heading, CR LF line ends.
std::string ListFileHeader();
// One camera's line with its CR LF. Control bytes in camera texts are
// written as blanks, so no camera text can end a line or add a column.
std::string ListFileLine(const KdspPacket& packet);

// Writes the header and the rows to file through a temporary file beside it
// ("<name>.part"), renamed over the file only when every byte was written:
// a failure keeps the previous file. False with error (the system's text).
bool WriteListFile(const std::filesystem::path& file, std::span<const KdspPacket> rows,
                   std::string& error);

// A line read into a row ("Found"), or why it was skipped.
struct ListLine {
    std::optional<KdspPacket> packet;
    std::string reason;
};
// The exact layout the export writes comes first; other files are split at
// blanks, tabs, brackets and commas as they always were.
ListLine ParseListLine(std::string_view line);

struct SkippedListLine {
    size_t line = 0;  // 1-based line number among the file's non-empty lines
    std::string reason;
};

struct ListFileRows {
    enum class Status { kRead, kCannotOpen, kTooLarge, kNoVersion } status = Status::kCannotOpen;
    std::vector<KdspPacket> rows;  // valid lines in file order
    std::vector<SkippedListLine> skipped;
};
// Reads a whole file: its VERSION must be 1.
ListFileRows ReadListFile(const std::filesystem::path& path);

// Rows for the same camera as far as a file can tell: address, netmask,
// gateway, name servers and HTTP port.
bool SameListEntry(const ServerInfo& a, const ServerInfo& b);

}  // namespace vistrel
