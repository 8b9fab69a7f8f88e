/*
 * Turns discovered device rows into an aligned table, a JSON array or CSV. All three formats start
 * from Cells, which gives each row's values as text in the order of kColumns. kColumns supplies
 * the key used by JSON and CSV and the heading used by the table. A caller picks the format with
 * ParseOutputFormat, can order the rows with SortRowsByAddress, and hands both to
 * RenderDeviceRows, which dispatches to one renderer.
 */
#include "cli/device_table_output.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "access/camera_target.h"
#include "cli/text_columns.h"
#include "discovery/device_row_format.h"
#include "platform/network_adapters.h"

namespace vistrel::cli {

namespace {

// key names the value in JSON objects and the CSV header line; heading is the table's column
// title.
struct Column {
    const char* key;
    const char* heading;
};

// Position i here labels cell i of Cells, and RenderJson reads this array by cell index, so a
// value added to Cells needs a column at the same place.
constexpr Column kColumns[] = {
    {"mac", "MAC"},
    {"ip", "IP"},
    {"model", "Model"},
    {"name", "Name"},
    {"httpPort", "Port"},
    {"version", "Version"},
    {"ipType", "IP type"},
    {"generation", "Gen"},
    {"status", "Status"},
    {"webMode", "Web"},
    {"wireless", "Wireless"},
    {"netmask", "Netmask"},
    {"gateway", "Gateway"},
    {"dns1", "DNS1"},
    {"dns2", "DNS2"},
    {"interface", "Interface"},
    {"webModeName", "Web mode"},
    {"webHttpFlag", "HTTP"},
    {"webHttpsFlag", "HTTPS"},
    {"webSha256Flag", "SHA-256"},
};

// Numbers become decimal text and wireless becomes "true" or "false", so JSON rewrites those six
// keys afterwards.
std::vector<std::string> Cells(const DeviceRow& row) {
    const ServerInfo& info = row.packet.info;
    return {MacText(info),
            ShownIpText(info),
            FieldText(info.model),
            FieldText(info.serverName),
            std::to_string(info.httpPort),
            VersionText(row.packet),
            IpTypeText(info),
            GenerationText(row.packet),
            RowStatusName(GetRowStatus(info)),
            std::to_string(info.webMode),
            HasWireless(info) ? "true" : "false",
            Ipv4ToText(info.netmask),
            Ipv4ToText(info.gateway),
            Ipv4ToText(info.dns1),
            Ipv4ToText(info.dns2),
            InterfaceNameOf(row.interfaceIndex),
            WebModeName(info),
            std::to_string(info.webHttpFlag),
            std::to_string(info.webHttpsFlag),
            std::to_string(info.webSha256Flag)};
}

// ordered_json keeps keys in insertion order, so each object lists its keys in column order.
std::string RenderJson(const std::vector<DeviceRow>& rows) {
    auto array = nlohmann::ordered_json::array();
    for (const DeviceRow& row : rows) {
        const ServerInfo& info = row.packet.info;
        const auto cells = Cells(row);
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t i = 0; i < cells.size(); ++i) {
            object[kColumns[i].key] = cells[i];
        }
        // The key already exists from the loop, so assigning it again swaps the text "80" for the
        // number 80 and keeps the key's position.
        object["httpPort"] = info.httpPort;
        object["webMode"] = info.webMode;
        object["wireless"] = HasWireless(info);
        object["webHttpFlag"] = info.webHttpFlag;
        object["webHttpsFlag"] = info.webHttpsFlag;
        object["webSha256Flag"] = info.webSha256Flag;
        array.push_back(std::move(object));
    }
    // Camera texts are bytes, not always UTF-8.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The header line holds the JSON keys, not the table headings, so CSV and JSON share their names.
std::string RenderCsv(const std::vector<DeviceRow>& rows) {
    std::vector<std::string> keys;
    for (const Column& column : kColumns) {
        keys.emplace_back(column.key);
    }
    std::string out = CsvLine(keys);
    for (const DeviceRow& row : rows) {
        out += CsvLine(Cells(row));
    }
    return out;
}

// The first line holds the headings, and the footer counts the rows: "1 camera" or "3 cameras".
std::string RenderTable(const std::vector<DeviceRow>& rows) {
    std::vector<std::vector<std::string>> lines(1);
    for (const Column& column : kColumns) {
        lines.front().emplace_back(column.heading);
    }
    for (const DeviceRow& row : rows) {
        lines.push_back(Cells(row));
    }
    return RenderAlignedTable(lines) + std::to_string(rows.size()) +
           (rows.size() == 1 ? " camera\n" : " cameras\n");
}

}  // namespace

// Giving both flags is an error, and giving neither selects the table.
std::optional<OutputFormat> ParseOutputFormat(const CliArgs& args, std::string& error) {
    if (args.Has("--json") && args.Has("--csv")) {
        error = "--json and --csv exclude each other";
        return std::nullopt;
    }
    return args.Has("--json")  ? OutputFormat::Json
           : args.Has("--csv") ? OutputFormat::Csv
                               : OutputFormat::Table;
}

// Only web modes 2, 4 and 8 count as secure, and CgiUseTls then picks the transport; for example,
// mode 8 with TLS in use gives "factory-TLS".
std::string WebModeName(const ServerInfo& info) {
    const CgiCamera camera = CgiCameraFrom(info);
    const bool secureMode = camera.webMode == 2 || camera.webMode == 4 || camera.webMode == 8;
    if (!secureMode) {
        return "plain";
    }
    const std::string transport = CgiUseTls(camera) ? "TLS" : "TLS+plain";
    return camera.webMode == 8 ? "factory-" + transport : transport;
}

void SortRowsByAddress(std::vector<DeviceRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const DeviceRow& a, const DeviceRow& b) {
        return std::make_tuple(ntohl(ShownIpAddress(a.packet.info)), MacText(a.packet.info)) <
               std::make_tuple(ntohl(ShownIpAddress(b.packet.info)), MacText(b.packet.info));
    });
}

std::string RenderDeviceRows(const std::vector<DeviceRow>& rows, OutputFormat format) {
    switch (format) {
        case OutputFormat::Json:
            return RenderJson(rows);
        case OutputFormat::Csv:
            return RenderCsv(rows);
        case OutputFormat::Table:
            return RenderTable(rows);
    }
    // This is reached only for a value outside the three enumerators, and it returns empty output.
    return {};
}

}  // namespace vistrel::cli
