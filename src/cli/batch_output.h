#pragma once

// What a batch command prints on stdout: a line per camera as a table, a JSON
// array or CSV.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "cli/device_table_output.h"
#include "discovery/device_list.h"
#include "frontend/lang_ini.h"

namespace vistrel::cli {

struct BatchRowReport {
    std::string mac;
    std::string ip;
    std::string model;
    std::string name;
    std::string status;  // as the dialog shows it: "OK", "Fail" or "Error"
    std::string detail;
    // The command's own keys after the shared ones (the same keys in every row).
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

// The status cell of a finished row: the dialog's "OK" or "Fail", or "Error"
// for a row that ended without either (its job could not run).
std::string StatusText(const RowResult& result, const CLangIni& lang);

BatchRowReport ReportRow(const DeviceRow& row, const RowResult& result, const CLangIni& lang);

// Columns mac, ip, model, name, status, detail and the extra keys. The table
// ends with a count per status.
std::string RenderBatchRows(const std::vector<BatchRowReport>& rows, OutputFormat format);

}  // namespace vistrel::cli
