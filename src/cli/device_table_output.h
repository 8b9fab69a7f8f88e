#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "discovery/device_list.h"

namespace vistrel::cli {

enum class OutputFormat { Table, Json, Csv };

// --json or --csv, else a table; none when both are given.
std::optional<OutputFormat> ParseOutputFormat(const CliArgs& args, std::string& error);

// The device rows as a table, a JSON array of objects or CSV, with the keys
// mac, ip, model, name, httpPort, version, ipType, generation, status,
// webMode and wireless; JSON adds the web servers' switches webHttpFlag,
// webHttpsFlag and webSha256Flag.
std::string RenderDeviceRows(const std::vector<DeviceRow>& rows, OutputFormat format);

}  // namespace vistrel::cli
