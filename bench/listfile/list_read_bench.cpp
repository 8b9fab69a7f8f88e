// Reading a server information file of 32768 lines, 1024 of them valid
// camera rows, into a 1024-row device list with the duplicate check of an
// open. Prints the median and the slowest of 15 reads (goal: under 200 ms).
// Needs no network: build/bin/list_read_bench

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "discovery/device_list.h"
#include "listfile/list_file.h"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 32768;
constexpr int kValidRows = 1024;
constexpr int kReads = 15;

// The address comes from i as 10.(20 + i / 65536).(i / 256 % 256).(i % 256), so i = 300 gives
// 10.20.1.44. The MAC and IPv6 suffixes also come from i, so no two rows are equal.
std::string CameraLine(int i) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d\t\t80\t\tstatic\t\tKD-4410\t\t00132300%04X\t\tcamera %d\t\t"
                  "255.255.0.0\t\t10.20.0.1\t\t10.20.0.2\t10.20.0.3\t\t4.30.2\t\tSFK\t\t"
                  "fe80::213:23ff:fe00:%x/64\t\t4\r\n",
                  20 + i / 65536, (i / 256) % 256, i % 256, i, i, i);
    return line;
}

// Valid rows spread among comment, blank-separated and refused lines.
fs::path WriteFile() {
    const fs::path path = fs::temp_directory_path() / ("list_bench." + std::to_string(getpid()));
    std::ofstream out(path, std::ios::binary);
    out << ListFileHeader();
    const int step = (kLines - 3) / kValidRows;
    for (int line = 0, row = 0; line < kLines - 3; ++line) {
        if (line % step == 0 && row < kValidRows) {
            out << CameraLine(row++);
        } else if (line % 3 == 0) {
            out << "# note " << line << "\r\n";
        } else {
            out << "10.99.0." << line % 250 << "\t\t79\t\tstatic\t\tKD-4410\t\t\t\tport 79\r\n";
        }
    }
    return path;
}

// Each packet is checked against every row already listed, so 1024 rows take 1024 × 1023 / 2 =
// 523776 comparisons. Adding stops at kMaxListRowsPerRead.
size_t ReadIntoList(const fs::path& path, DeviceList& list) {
    const ListFileRows read = ReadListFile(path);
    size_t added = 0;
    for (const KdspPacket& packet : read.rows) {
        if (added == kMaxListRowsPerRead) {
            break;
        }
        bool duplicate = false;
        for (size_t i = 0; i < list.Size() && !duplicate; ++i) {
            duplicate = SameListEntry(list.Row(i)->packet.info, packet.info);
        }
        if (!duplicate) {
            list.Append(DeviceRow{packet, 0});
            ++added;
        }
    }
    return added;
}

}  // namespace

int main() {
    const fs::path path = WriteFile();
    std::vector<double> times;
    size_t rows = 0;
    for (int i = 0; i < kReads; ++i) {
        // A fresh list for each read, so no read finds the rows of the one before it as
        // duplicates.
        DeviceList list;
        const auto start = std::chrono::steady_clock::now();
        rows = ReadIntoList(path, list);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    fs::remove(path);
    // After sorting, times[7] is the median of the 15 reads and back() the slowest.
    std::sort(times.begin(), times.end());
    std::printf("%d lines, %zu rows listed: median %.1f ms, slowest %.1f ms (goal under 200 ms)\n",
                kLines, rows, times[times.size() / 2], times.back());
    // Succeeds only when exactly the 1024 valid rows were listed.
    return rows == kValidRows ? 0 : 1;
}
