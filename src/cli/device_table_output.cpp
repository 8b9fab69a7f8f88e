#include "cli/device_table_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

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
        array.push_back(std::move(object));
    }
    // Camera texts are bytes, not always UTF-8.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string RenderCsv(const std::vector<DeviceRow>& rows) {
    std::ostringstream out;
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        out << (i ? "," : "") << kColumns[i].key;
    }
    out << "\r\n";
    for (const DeviceRow& row : rows) {
        const auto cells = Cells(row);
        for (size_t i = 0; i < cells.size(); ++i) {
            out << (i ? "," : "") << CsvField(cells[i]);
        }
        out << "\r\n";
    }
    return out.str();
}

std::string Printable(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c >= 0 && c < 0x20; }, '?');
    return text;
}

std::string RenderTable(const std::vector<DeviceRow>& rows) {
    std::vector<std::vector<std::string>> table;
    std::vector<std::string> headings;
    for (const Column& column : kColumns) {
        headings.emplace_back(column.heading);
    }
    table.push_back(headings);
    for (const DeviceRow& row : rows) {
        auto cells = Cells(row);
        std::transform(cells.begin(), cells.end(), cells.begin(), Printable);
        table.push_back(std::move(cells));
    }
    std::vector<size_t> widths(std::size(kColumns), 0);
    for (const auto& line : table) {
        for (size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    std::ostringstream out;
    for (const auto& line : table) {
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            if (i + 1 < line.size()) {
                text += std::string(widths[i] - line[i].size() + 2, ' ');
            }
        }
        out << text << "\n";
    }
    out << rows.size() << (rows.size() == 1 ? " camera\n" : " cameras\n");
    return out.str();
}

}  // namespace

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
