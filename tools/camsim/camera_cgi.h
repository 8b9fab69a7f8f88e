#pragma once

// The pages through which a camera's network identity and access are
// changed over HTTP. Each applies its query to a camera record; a missing or
// wrong value leaves the record untouched and names the key in error.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sim_camera.h"

namespace vistrel::camsim {

inline constexpr const char* kServerNameCgiPath = "/cgi-bin/admin/sys_setsysinfo.cgi";
inline constexpr const char* kPortsCgiPath = "/cgi-bin/admin/nsssetappports.cgi";
inline constexpr const char* kPasswordCgiPath = "/goform/admin/NssChangeRootPassword";
// Some firmware changes a password still at its default only here.
inline constexpr const char* kDefaultPasswordCgiPath = "/goform/NssChangeDefaultRootPassword";
inline constexpr const char* kAdminIndexPath = "/admin/aindex.asp";

using CgiQuery = std::map<std::string, std::string>;

// Keys and values decoded ("+" is a space, %XX a byte); none when an escape
// is broken.
std::optional<CgiQuery> ParseCgiQuery(std::string_view query);

// The network page of a camera of this model type; it serves no other.
const char* NetworkCgiPath(char modelType);

// Mode static|dhcp with address, mask, gateway and DNS servers, under the
// keys of info's model type.
bool ApplyNetworkQuery(const CgiQuery& query, ServerInfo& info, std::string& error);
// ServerName, at most the field's size.
bool ApplyServerNameQuery(const CgiQuery& query, ServerInfo& info, std::string& error);
// HttpEnable/HttpPort, HttpsEnable/HttpsPort (an enabled pair on two
// different ports) and, when sent, Sha256Enable.
bool ApplyPortsQuery(const CgiQuery& query, SimCamera& camera, std::string& error);
// OldPassword (the current one) and Password1 equal to Password2, not empty.
bool ApplyPasswordQuery(const CgiQuery& query, SimCamera& camera, std::string& error);

}  // namespace vistrel::camsim
