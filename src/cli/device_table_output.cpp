#include "cli/device_table_output.h"

#include <nlohmann/json.hpp>

#include "cli/text_columns.h"
#include "discovery/device_row_format.h"

namespace vistrel::cli {

namespace {

struct Column {
    const char* key;
    const char* heading;
};

constexpr Column kColumns[] = {
    {"mac", "MAC"},       {"ip", "IP"},           {"model", "Model"},       {"name", "Name"},
    {"httpPort", "Port"}, {"version", "Version"}, {"ipType", "IP type"},    {"generation", "Gen"},
    {"status", "Status"}, {"webMode", "Web"},     {"wireless", "Wireless"},
};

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
            HasWireless(info) ? "true" : "false"};
}

std::string RenderJson(const std::vector<DeviceRow>& rows) {
    auto array = nlohmann::ordered_json::array();
    for (const DeviceRow& row : rows) {
        const ServerInfo& info = row.packet.info;
        const auto cells = Cells(row);
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t i = 0; i < cells.size(); ++i) {
            object[kColumns[i].key] = cells[i];
        }
        object["httpPort"] = info.httpPort;
        object["webMode"] = info.webMode;
        object["wireless"] = HasWireless(info);
        // The web servers' switches, so a change of the ports can be read back.
        object["webHttpFlag"] = info.webHttpFlag;
        object["webHttpsFlag"] = info.webHttpsFlag;
        object["webSha256Flag"] = info.webSha256Flag;
        array.push_back(std::move(object));
    }
    // Camera texts are bytes, not always UTF-8.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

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

std::optional<OutputFormat> ParseOutputFormat(const CliArgs& args, std::string& error) {
    if (args.Has("--json") && args.Has("--csv")) {
        error = "--json and --csv exclude each other";
        return std::nullopt;
    }
    return args.Has("--json")  ? OutputFormat::Json
           : args.Has("--csv") ? OutputFormat::Csv
                               : OutputFormat::Table;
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
    return {};
}

}  // namespace vistrel::cli
