#pragma once

#include <string>
#include <vector>

#include "discovery/device_list.h"

namespace vistrel::cli {

enum class OutputFormat { Table, Json, Csv };

// The device rows as a table, a JSON array of objects or CSV, with the keys
// mac, ip, model, name, httpPort, version, ipType, generation, status,
// webMode and wireless.
std::string RenderDeviceRows(const std::vector<DeviceRow>& rows, OutputFormat format);

}  // namespace vistrel::cli
