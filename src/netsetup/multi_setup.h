#pragma once

// The rules of the multi-camera network grid: its rows as the dialog shows
// them, "Apply to all" and the two checking passes of "Save && Close", and the
// per-camera changes they produce. The dialog and the command line run these
// same functions and differ only in how they show the results.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/kdsp_packet.h"
#include "netsetup/network_rules.h"
#include "netsetup/network_setup.h"
#include "security/text_key.h"

namespace vistrel {

// As many cameras as one run may change.
inline constexpr size_t kMaxMultiCameras = 1024;

// Editor bounds: the grid limits its editors to these, and the save refuses a
// longer text (a plan file has no editor), so nothing is cut silently.
inline constexpr size_t kMultiMaxServerName = kMaxServerName;  // 21
inline constexpr size_t kMultiMaxAdminId = 24;
inline constexpr size_t kMultiMaxPassword = 27;

// Grid columns, in order.
enum MultiColumn : size_t {
    kColModel,
    kColMac,
    kColServerName,
    kColIpType,
    kColIpAddress,
    kColNetmask,
    kColGateway,
    kColDns1,
    kColDns2,
    kColHttpPort,
    kColAdminId,
    kColPassword,
    kMultiColumnCount
};

// The IP type choice; a camera whose type is neither static nor DHCP (nor
// their "with AP" forms 16 and 17) shows an empty cell, as the device list
// does, and keeps its type unless a choice is made.
inline constexpr const char* kIpTypeStaticText = "Static";
inline constexpr const char* kIpTypeDhcpText = "DHCP";

struct MultiSetupRow {
    std::array<std::string, kMultiColumnCount> cells;  // as shown; the password masked
    std::string adminId;                               // the stored texts behind
    std::string password;                              // columns 10 and 11
    KdspPacket camera{};                               // as listed
    ServerInfo image{};                                // the new values, written by the save
};

// One row per camera, in the order given: model, MAC, name, type, the five
// addresses in dotted form, the port, and empty credentials.
std::vector<MultiSetupRow> MakeMultiSetupRows(std::span<const KdspPacket> cameras);

// Columns 4 to 8 are editable only while the row's IP type cell reads "Static".
bool AddressCellsEnabled(const MultiSetupRow& row);

// An edit of column 10 or 11 ends: the stored text and the cell (the password
// shown as one "*" per character). A cancelled edit shows them again.
void StoreAdminId(MultiSetupRow& row, std::string adminId);
void StorePassword(MultiSetupRow& row, std::string password);
void ShowStoredCredentials(MultiSetupRow& row);

// The three check boxes of "Apply to all".
struct ApplyToAllOptions {
    bool ipAddress = true;
    bool serverName = true;
    bool password = true;
};

struct ApplyToAllResult {
    // ("Message", "SelectAnItem") without a source row (nothing changed), or
    // ("NetworkMultiDlg", "AllocIp") once when some static rows were left
    // without an address because the source's subnet had no more.
    TextKey refusal;
    size_t rowsWithoutAddress = 0;
};

// Fills every row from the source row: numbered names ("%s%d" from 2, the
// source itself "%s1"), the IP type, consecutive addresses above the source
// inside its subnet (never its broadcast address), the other address cells,
// the port, the admin ID (always) and the password.
ApplyToAllResult ApplyToAll(std::vector<MultiSetupRow>& rows, std::optional<size_t> source,
                            ApplyToAllOptions options);

// Why "Save && Close" stopped, for the message box: the key, its "%s"/"%d"
// argument (may be empty), and the row to select. A password check refusal
// is followed by ("NetworkMultiDlg", "IncorrectString") in followUp, and its
// own message has an empty caption.
struct MultiSaveRefusal {
    TextKey key;
    std::string argument;
    size_t row = 0;
    TextKey followUp;
};

// Both passes of "Save && Close", row by row, stopping at the first refusal
// (values written for earlier rows stay written). First pass: the name
// (quotes and ";", the single-camera dialog's forbidden characters, its
// length), the IP type, the five addresses as strict dotted quads (0.0.0.0
// keeps the camera's address, netmask and DNS; a gateway of 0.0.0.0 means none),
// the port (1 to 65535), the password and admin ID (empty, forbidden and
// allowed characters, lengths, the policy of a camera that holds to it).
// Second pass over the static rows: a usable netmask, a non-zero host part,
// the gateway (unless none), and no new static address used twice.
// Then the front end asks kSaveConfirmationKey (Yes and No).
std::optional<MultiSaveRefusal> SaveMultiSetup(std::vector<MultiSetupRow>& rows);

inline constexpr TextKey kSaveConfirmationKey{"Message", "NetworkChgConfirm"};

// The changes to send, one per row in row order after a successful save:
// the new image, the row's admin ID and password, kept settings (saveConfig
// 1) and the batch position as tag.
std::vector<NetworkChange> MultiSetupChanges(std::span<const MultiSetupRow> rows);

}  // namespace vistrel
