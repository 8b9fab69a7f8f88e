#pragma once

// The site report an installer hands over: the cameras as found and, per
// camera, the changes the history holds for it. One self-contained HTML page
// (inline style, no scripts, nothing fetched, fit for printing) or CSV.

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/device_list.h"
#include "history/history_entry.h"

namespace vistrel {

struct SiteReport {
    std::vector<DeviceRow> cameras;     // in the order shown
    std::vector<HistoryEntry> history;  // matched to the cameras by MAC
    std::string station;                // the host name of the station
    std::string made;                   // when the report was made, as shown
};

// The host name of this station; "" when it has none.
std::string StationName();
// Now, as the report shows it: "2025-03-04 10:15".
std::string ReportTimeNow();

// Text made safe inside HTML elements and attribute values: markup characters
// become references, and bytes that are no UTF-8 (camera texts are bytes) or
// control characters become U+FFFD.
std::string HtmlText(std::string_view text);

// The camera columns of both forms: model, MAC, name, IPv4, IPv6, IP type,
// web ports, firmware version, status.
const std::vector<std::string>& SiteReportHeadings();
std::vector<std::string> SiteReportCells(const DeviceRow& row);

std::string SiteReportHtml(const SiteReport& report);
// A line per camera; its changes in one cell, a line each.
std::string SiteReportCsv(const SiteReport& report);

// Write the form to the file, replacing it only once the new one is complete.
bool WriteSiteReportHtml(const SiteReport& report, const std::filesystem::path& file,
                         std::string& error);
bool WriteSiteReportCsv(const SiteReport& report, const std::filesystem::path& file,
                        std::string& error);

}  // namespace vistrel
