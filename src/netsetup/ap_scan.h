#pragma once

// "Scan AP": asks one camera which access points it sees and reads its list
// into rows for the wireless dialog and the command line.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "discovery/kdsp_client.h"
#include "discovery/udp_endpoint.h"
#include "netsetup/wireless_settings.h"
#include "platform/cancel_token.h"

namespace vistrel {

// One deadline for the whole scan, however many replies come in.
inline constexpr std::chrono::milliseconds kScanDeadline{6000};

// The list text: one access point per line, "ESSID,level,auth,enc". Lines
// with a level other than "1", "2" or "3" give no row; rows of fewer than
// three fields read "unknown" and carry no record.
std::vector<ApScanRow> ParseScanList(std::string_view text);

// The codes of a scan row's record: case-insensitive prefixes; 255 for
// anything else.
uint8_t ScanAuthCode(std::string_view text);
uint8_t ScanEncCode(std::string_view text);

enum class ApScanOutcome { kListed, kNoAnswer, kCancelled };

struct ApScanResult {
    ApScanOutcome outcome = ApScanOutcome::kNoAnswer;
    std::vector<ApScanRow> rows;
};

// Sends the scan request as J and then as K on every interface socket and
// waits up to deadline for the list of this camera; lists from other
// cameras are passed over. Cancel takes effect within a tenth of a second.
ApScanResult ScanAccessPoints(CKdspClient& client, const InterfaceSockets& sockets,
                              const ServerInfo& camera, uint32_t requestId,
                              const CancelToken& cancel,
                              std::chrono::milliseconds deadline = kScanDeadline);

}  // namespace vistrel
