/*
 * Builds what a batch command prints on stdout. ReportRow turns a camera's list row and its job
 * result into text fields, and RenderBatchRows lays a set of those out as an aligned table ending
 * in per-status counts, a JSON array or CSV. The six shared columns come from one table of key,
 * heading and member pointer, so every format shows them in the same order. A command's extra keys
 * follow them and are taken from the first row's extra object.
 */
#include "cli/batch_output.h"

#include <map>

#include "cli/text_columns.h"
#include "discovery/device_row_format.h"

namespace vistrel::cli {

namespace {

// Language-file section whose OK, Fail and Error entries name a row's status.
constexpr const char* kStatusSection = "ChangePasswordDlg";

struct Column {
    const char* key;
    const char* heading;
    std::string BatchRowReport::*field;
};

// The order here is the column order in every format: JSON and CSV use key, and the table uses
// heading.
constexpr Column kColumns[] = {
    {"mac", "MAC", &BatchRowReport::mac},          {"ip", "IP", &BatchRowReport::ip},
    {"model", "Model", &BatchRowReport::model},    {"name", "Name", &BatchRowReport::name},
    {"status", "Status", &BatchRowReport::status}, {"detail", "Detail", &BatchRowReport::detail},
};

// Strings go out unquoted. Any other JSON value, such as true, becomes its compact dump, with
// invalid UTF-8 replaced instead of throwing.
std::string ValueText(const nlohmann::ordered_json& value) {
    // Camera texts inside an array need not be valid UTF-8.
    return value.is_string()
               ? value.get<std::string>()
               : value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Extra columns come from the first row alone; an empty row list gives none.
std::vector<std::string> ExtraKeys(const std::vector<BatchRowReport>& rows) {
    std::vector<std::string> keys;
    if (!rows.empty()) {
        for (const auto& item : rows.front().extra.items()) {
            keys.push_back(item.key());
        }
    }
    return keys;
}

std::vector<std::string> Cells(const BatchRowReport& row, const std::vector<std::string>& extras) {
    std::vector<std::string> cells;
    for (const Column& column : kColumns) {
        cells.push_back(row.*column.field);
    }
    for (const std::string& key : extras) {
        // A row lacking one of those keys gets an empty cell, so every line keeps the header's
        // width.
        cells.push_back(row.extra.contains(key) ? ValueText(row.extra[key]) : "");
    }
    return cells;
}

std::string RenderJson(const std::vector<BatchRowReport>& rows) {
    auto array = nlohmann::ordered_json::array();
    for (const BatchRowReport& row : rows) {
        auto object = nlohmann::ordered_json::object();
        for (const Column& column : kColumns) {
            object[column.key] = row.*column.field;
        }
        // update appends the extra keys after the shared ones; an extra key with a shared name
        // would overwrite its value.
        object.update(row.extra);
        array.push_back(std::move(object));
    }
    // Camera texts are bytes, not always UTF-8.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string RenderCsv(const std::vector<BatchRowReport>& rows) {
    const auto extras = ExtraKeys(rows);
    std::vector<std::string> keys;
    for (const Column& column : kColumns) {
        keys.emplace_back(column.key);
    }
    keys.insert(keys.end(), extras.begin(), extras.end());
    // The CSV header line uses the lowercase keys, not the table headings.
    std::string out = CsvLine(keys);
    for (const BatchRowReport& row : rows) {
        out += CsvLine(Cells(row, extras));
    }
    return out;
}

std::string StatusCounts(const std::vector<BatchRowReport>& rows) {
    // std::map sorts statuses by text, so the summary is alphabetical: two OK and one Fail give "3
    // cameras: 1 Fail, 2 OK".
    std::map<std::string, size_t> counts;
    for (const BatchRowReport& row : rows) {
        ++counts[row.status];
    }
    std::string text = std::to_string(rows.size()) + (rows.size() == 1 ? " camera" : " cameras");
    const char* separator = ": ";
    for (const auto& [status, count] : counts) {
        text += separator + std::to_string(count) + " " + status;
        separator = ", ";
    }
    return text + "\n";
}

std::string RenderTable(const std::vector<BatchRowReport>& rows) {
    const auto extras = ExtraKeys(rows);
    // The first line holds the headings and then the extra keys as they are.
    std::vector<std::vector<std::string>> lines(1);
    for (const Column& column : kColumns) {
        lines.front().emplace_back(column.heading);
    }
    lines.front().insert(lines.front().end(), extras.begin(), extras.end());
    for (const BatchRowReport& row : rows) {
        lines.push_back(Cells(row, extras));
    }
    return RenderAlignedTable(lines) + StatusCounts(rows);
}

}  // namespace

std::string StatusText(const RowResult& result, const CLangIni& lang) {
    // Any status key other than OK or Fail is shown as Error. When the language file has no entry,
    // the key itself is the text.
    const std::string key =
        result.statusKey == "OK" || result.statusKey == "Fail" ? result.statusKey : "Error";
    const std::string text = lang.GetText(kStatusSection, key);
    return text.empty() ? key : text;
}

BatchRowReport ReportRow(const DeviceRow& row, const RowResult& result, const CLangIni& lang) {
    const ServerInfo& info = row.packet.info;
    BatchRowReport report;
    report.mac = MacText(info);
    report.ip = ShownIpText(info);
    report.model = FieldText(info.model);
    report.name = FieldText(info.serverName);
    report.status = StatusText(result, lang);
    report.detail = result.detail;
    return report;
}

std::string RenderBatchRows(const std::vector<BatchRowReport>& rows, OutputFormat format) {
    switch (format) {
        case OutputFormat::Json:
            return RenderJson(rows);
        case OutputFormat::Csv:
            return RenderCsv(rows);
        case OutputFormat::Table:
            return RenderTable(rows);
    }
    // Reached only for a value outside the three enumerators, which prints nothing.
    return {};
}

}  // namespace vistrel::cli
