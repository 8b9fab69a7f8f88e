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

// How the program reaches the camera's web server, as one word:
// "plain"       a web mode other than 2, 4 and 8: plain HTTP;
// "TLS"         2 or 4 with the plain HTTP server off: HTTPS;
// "TLS+plain"   2 or 4 with the plain HTTP server on: the program uses plain HTTP;
// "factory-TLS", "factory-TLS+plain"  web mode 8, reached as the two above and
//               changed with the factory login.
std::string WebModeName(const ServerInfo& info);

// Rows by IPv4 address (the one the list shows), then by MAC.
void SortRowsByAddress(std::vector<DeviceRow>& rows);

// The device rows as a table, a JSON array of objects or CSV, with the keys
// mac, ip, model, name, httpPort, version, ipType, generation, status,
// webMode, wireless, netmask, gateway, dns1, dns2, interface (where the reply
// arrived, "" for rows read from a file), webModeName, webHttpFlag,
// webHttpsFlag and webSha256Flag. JSON keeps numbers and true/false as such.
std::string RenderDeviceRows(const std::vector<DeviceRow>& rows, OutputFormat format);

}  // namespace vistrel::cli
