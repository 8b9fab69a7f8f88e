#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim_camera.h"

namespace vistrel::camsim {

struct Fleet {
    std::vector<SimCamera> cameras;
    FaultSwitches faults;
};

// A fleet from JSON text: {"cameras": [{"mac": "0A1B2C000001", "generation":
// "K", ...}], "faults": {...}}. Empty with error set when the text is wrong:
// the line and column of a syntax error, or the camera (cameras[N] and its
// MAC), the key and what the key takes. Unknown keys are refused, so a
// misspelt one is not silently left at its default.
//
// A camera's keys: "mac" (required), "generation" I|J|K, "kindJWithFlags",
// "model", "legacyModel", "name", "version", "ip", "netmask", "gateway",
// "dns1", "dns2", "altIp", "ipv6" ("addr/prefix"), "ipType" (static|dhcp or a
// number), "modelType", "replyMark", "hostAp", "wireless", "adminId" (default
// "root"), "password" (default "admin", the factory password for web mode 8),
// "isAuth", "isLimit", and for its web side:
//   "httpPort"           the port it is reached on (default 80)
//   "httpsPort"          its HTTPS port (default 443, or "httpPort" while
//                        plain HTTP is off); served too, over TLS, while
//                        both "webHttpFlag" and "webHttpsFlag" are 1
//   "webMode", "webHttpFlag", "webHttpsFlag", "webSha256Flag"  as reported
//   "webDown"            true: no web server at all, KDSP still answers
//   "passwordRedirect"   true: the admin password page answers 302 to the
//                        default password page, which alone changes it
//   "passwordAnswer204"  true: a password change is answered 204, not 200
//   "pageFaults"         {"/path": {"status": N, "delayMs": N,
//                        "dropAfterRequest": true, "chunked": true,
//                        "noLengthKeepOpen": true, "tlsRecordBytes": N,
//                        "raw": "whole answer", "missing": true}}, kept
//                        across moves
// and for its configuration pages "modelCode", "ports", "files",
// "uploadFault" and "ipFilterRestartFails" (camera_config.h), and for its
// wireless side:
//   "wirelessConfig"     the whole 32-bit word (wins over "wireless")
//   "essid", "wepKey1" to "wepKey4", "wpaKey"   its wireless texts
//   "scanList"           the access points it sees, "ESSID,level,auth,enc"
//                        lines (default: the fleet's "scanList")
//   "scanFault"          "silent", "late" (after the program's 6 s),
//                        "foreignKey" (another camera's key in the answer)
//                        or "unterminated" (512 bytes without terminator)
// A set request of generation J or K sets the wireless fields too.
// "faults": "dropShare" (0 to 1), "delayMs", "duplicate", "malformed",
// "foreign", "textReplyOnSet", "scanList" (the wireless scan answer).
std::optional<Fleet> ParseFleetJson(const std::string& text, std::string& error);

// ParseFleetJson on a file's text; every complaint starts with the path.
std::optional<Fleet> ReadFleetFile(const std::string& path, std::string& error);

// count cameras in subnet (CIDR), cycling through generations I, J and K,
// web modes, wireless and a camera with an empty model. Each has the
// subnet's first address as gateway and name server (the second as the
// other name server); web mode 8 cameras have the factory login.
std::optional<Fleet> MakeQuickFleet(int count, const std::string& subnet, std::string& error);

}  // namespace vistrel::camsim
