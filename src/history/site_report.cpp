/*
 * Builds a site report of the listed cameras and their recorded changes, as HTML or CSV. Both
 * forms group the history by MAC with EntriesByMac, then walk report.cameras in order and look
 * each camera up. The HTML adds a camera table and one changes section per camera; the CSV gives
 * one row per camera with its changes in a last cell. Every text in the HTML passes through
 * HtmlText. Each file is built whole in memory and then handed to ReplaceFileText.
 */
#include "history/site_report.h"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <map>

#include "discovery/device_row_format.h"
#include "history/history_time.h"
#include "platform/csv_text.h"
#include "platform/replace_file.h"

namespace vistrel {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of text; 0 when none.
size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    uint32_t low = 0;
    // ASCII is one byte. The bytes 0x80 to 0xC1 and 0xF5 upward never start a sequence, so they
    // fall to the last branch.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, low = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // low refuses overlong forms: E0 80 80 decodes to 0, below 0x800, and gives 0. Values above
    // 0x10FFFF and UTF-16 surrogates give 0 too.
    return code < low || code > 0x10FFFF || surrogate ? 0 : length;
}

// The web servers and their port: the record has one port, httpPort, which
// the home page is opened on; in the secure modes it is the HTTPS port while
// plain HTTP is off.
std::string WebPortsText(const ServerInfo& info) {
    // A mode the code counts as secure, with webHttpFlag 1 and webHttpsFlag 1, gives "HTTP 80,
    // HTTPS on" for port 80. With webHttpFlag 0 it gives "HTTPS 443" for port 443.
    const std::string port = std::to_string(info.httpPort);
    const bool secureMode = info.webMode == 2 || info.webMode == 4 || info.webMode == 8;
    if (!secureMode) {
        return "HTTP " + port;
    }
    const std::string https = info.webHttpsFlag != 0 ? "HTTPS on" : "HTTPS off";
    return info.webHttpFlag == 1 ? "HTTP " + port + ", " + https : "HTTPS " + port;
}

// Holds pointers into history, so the map is only good while that vector lives unchanged. Each
// MAC's entries keep the history's order.
std::map<std::string, std::vector<const HistoryEntry*>> EntriesByMac(
    const std::vector<HistoryEntry>& history) {
    std::map<std::string, std::vector<const HistoryEntry*>> byMac;
    for (const HistoryEntry& entry : history) {
        byMac[entry.mac].push_back(&entry);
    }
    return byMac;
}

// Plain, readable on screen and on paper; nothing loaded from elsewhere.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; font-size: 10pt; margin: 1.5em; color: #000; }
h1 { font-size: 16pt; margin-bottom: 0.2em; }
h2 { font-size: 13pt; margin-top: 1.5em; }
h3 { font-size: 11pt; margin: 1em 0 0.3em; }
p.made { color: #333; margin-top: 0; }
table { border-collapse: collapse; width: 100%; margin-bottom: 0.5em; }
th, td { border: 1px solid #999; padding: 2px 5px; text-align: left; vertical-align: top; }
th { background: #e8e8e8; }
td { overflow-wrap: anywhere; }
p.none { color: #555; font-style: italic; margin: 0 0 0.5em; }
section { break-inside: avoid; page-break-inside: avoid; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
@media print { body { margin: 0; font-size: 9pt; } th { background: #ddd; } }
)";

// Every cell is escaped, but attributes go in as given, so callers must escape any value they put
// there.
void AppendRow(std::string& html, const char* cell, const std::vector<std::string>& cells,
               const std::string& attributes = "") {
    html += "<tr" + attributes + ">";
    for (const std::string& text : cells) {
        html += "<" + std::string(cell) + ">" + HtmlText(text) + "</" + cell + ">";
    }
    html += "</tr>\n";
}

void AppendCameraTable(std::string& html, const SiteReport& report) {
    html += "<h2>Cameras</h2>\n<table class=\"cameras\">\n<thead>";
    AppendRow(html, "th", SiteReportHeadings());
    html += "</thead>\n<tbody>\n";
    for (const DeviceRow& row : report.cameras) {
        AppendRow(html, "td", SiteReportCells(row),
                  " class=\"camera\" data-mac=\"" + HtmlText(MacText(row.packet.info)) + "\"");
    }
    html += "</tbody>\n</table>\n";
}

void AppendChanges(std::string& html, const DeviceRow& row,
                   const std::vector<const HistoryEntry*>* entries) {
    const ServerInfo& info = row.packet.info;
    const std::string mac = MacText(info);
    const std::string name = FieldText(info.serverName);
    // The heading is "MAC name (model)"; when the name is empty, it and its blank are left out.
    html += "<section class=\"changes\" data-mac=\"" + HtmlText(mac) + "\">\n<h3>" +
            HtmlText(mac + (name.empty() ? "" : " " + name) + " (" + FieldText(info.model) + ")") +
            "</h3>\n";
    // A camera with no entry still gets its section, so every listed camera appears under Changes.
    if (entries == nullptr) {
        html += "<p class=\"none\">No change recorded.</p>\n</section>\n";
        return;
    }
    html += "<table>\n<thead>";
    AppendRow(html, "th", {"Time", "Command", "Address", "Changes", "Result", "Detail"});
    html += "</thead>\n<tbody>\n";
    for (const HistoryEntry* entry : *entries) {
        const std::string address =
            entry->addressAfter.empty() || entry->addressAfter == entry->addressBefore
                ? entry->addressBefore
                : entry->addressBefore + " → " + entry->addressAfter;
        AppendRow(html, "td",
                  {ShownHistoryTime(entry->time), entry->command, address,
                   ChangesText(*entry, " → "), entry->result, entry->detail});
    }
    html += "</tbody>\n</table>\n</section>\n";
}

std::string ChangeLines(const std::vector<const HistoryEntry*>& entries) {
    std::string text;
    for (const HistoryEntry* entry : entries) {
        std::string line =
            ShownHistoryTime(entry->time) + " " + entry->command + " " + entry->result;
        const std::string changes = ChangesText(*entry);
        if (!changes.empty()) {
            line += ": " + changes;
        }
        // Entries are separated by '\n', with none after the last. An entry without changes ends
        // with its result.
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

}  // namespace

std::string StationName() {
    // Zeroed and given one byte less than its size, so the name ends in NUL even when gethostname
    // cuts it.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    return name;
}

std::string ReportTimeNow() {
    // Cut to 16 characters, which leaves the date and the minutes: "2025-03-04 10:15".
    return ShownHistoryTime(HistoryTimeText(HistoryClock::now())).substr(0, 16);
}

std::string HtmlText(std::string_view text) {
    std::string out;
    // Only a lower bound: escapes and replacements make the text longer.
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        const char c = text.front();
        // A byte that starts no valid sequence, or a control character other than tab and newline,
        // becomes one replacement. A two-byte lead followed by 'A' gives one replacement and then
        // 'A'.
        if (length == 0 ||
            (length == 1 && ((c >= 0 && c < 0x20 && c != '\t' && c != '\n') || c == 0x7F))) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        // Only single-byte characters can match. Both quote kinds are escaped, so the result fits
        // in element text and in either kind of quoted attribute.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // A valid multi-byte sequence is copied whole.
                out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

const std::vector<std::string>& SiteReportHeadings() {
    static const std::vector<std::string> headings = {"Model",        "MAC",          "Name",
                                                      "IPv4 address", "IPv6 address", "IP type",
                                                      "Web ports",    "Firmware",     "Status"};
    return headings;
}

std::vector<std::string> SiteReportCells(const DeviceRow& row) {
    const ServerInfo& info = row.packet.info;
    // Same order as SiteReportHeadings; SiteReportCsv adds its changes cell after these.
    return {FieldText(info.model),
            MacText(info),
            FieldText(info.serverName),
            ShownIpText(info),
            FieldText(info.ipv6Address),
            IpTypeText(info),
            WebPortsText(info),
            VersionText(row.packet),
            RowStatusName(GetRowStatus(info))};
}

std::string SiteReportHtml(const SiteReport& report) {
    std::string title = "Site report";
    // Empty parts are skipped: station "st1" with no date gives "Site report, st1".
    for (const std::string& part : {report.station, report.made}) {
        title += part.empty() ? "" : ", " + part;
    }
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        HtmlText(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>Site report</h1>\n<p class=\"made\">Station <span class=\"station\">" +
            HtmlText(report.station) + "</span>, made <span class=\"date\">" +
            HtmlText(report.made) + "</span>, " + std::to_string(report.cameras.size()) +
            (report.cameras.size() == 1 ? " camera" : " cameras") + ".</p>\n";
    AppendCameraTable(html, report);
    html += "<h2>Changes</h2>\n";
    // History entries whose MAC matches none of the cameras appear nowhere in the report.
    const auto byMac = EntriesByMac(report.history);
    for (const DeviceRow& row : report.cameras) {
        const auto found = byMac.find(MacText(row.packet.info));
        // A null pointer tells AppendChanges that the camera has no entry.
        AppendChanges(html, row, found == byMac.end() ? nullptr : &found->second);
    }
    return html + "</body>\n</html>\n";
}

std::string SiteReportCsv(const SiteReport& report) {
    // Must stay in step with SiteReportCells plus the trailing changes cell.
    std::vector<std::string> header = {"model",  "mac",      "name",     "ipv4",   "ipv6",
                                       "ipType", "webPorts", "firmware", "status", "changes"};
    std::string csv = CsvLine(header);
    const auto byMac = EntriesByMac(report.history);
    for (const DeviceRow& row : report.cameras) {
        auto cells = SiteReportCells(row);
        const auto found = byMac.find(MacText(row.packet.info));
        // A camera without history gets an empty changes cell.
        cells.push_back(found == byMac.end() ? "" : ChangeLines(found->second));
        csv += CsvLine(cells);
    }
    return csv;
}

bool WriteSiteReportHtml(const SiteReport& report, const std::filesystem::path& file,
                         std::string& error) {
    // The whole text is built before anything is written.
    return ReplaceFileText(file, SiteReportHtml(report), error);
}

bool WriteSiteReportCsv(const SiteReport& report, const std::filesystem::path& file,
                        std::string& error) {
    return ReplaceFileText(file, SiteReportCsv(report), error);
}

}  // namespace vistrel
