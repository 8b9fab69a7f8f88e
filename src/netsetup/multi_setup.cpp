/*
 * Holds the rules of the multi-camera grid. MakeMultiSetupRows builds one row per listed camera; a
 * row keeps the shown texts, the stored credentials, the listed packet and an image that starts as
 * the camera's current record. ApplyToAll copies a source row's texts into the others and hands
 * out consecutive addresses through AddressHandout. SaveMultiSetup checks the texts and writes
 * them into each image row by row, then checks the static images together. MultiSetupChanges turns
 * the images into NetworkChange records. It reads the images as the save left them, so it is meant
 * to follow a SaveMultiSetup that returned no refusal.
 */
#include "netsetup/multi_setup.h"

#include <arpa/inet.h>

#include <charconv>
#include <map>

#include "discovery/device_row_format.h"
#include "platform/network_adapters.h"
#include "security/password_policy.h"

namespace vistrel {

namespace {

constexpr TextKey kIncorrectString{"NetworkMultiDlg", "IncorrectString"};
constexpr TextKey kInvalidGateway{"NetworkMultiDlg", "InvalidGateway"};
constexpr TextKey kAllocIp{"NetworkMultiDlg", "AllocIp"};
constexpr TextKey kAdminIdTooLong{"NetworkMultiDlg", "AdminIdTooLong"};
constexpr TextKey kPasswordTooLong{"NetworkMultiDlg", "PasswordTooLong"};
constexpr TextKey kServerNameTooLong{"Nodaris", "ServerNameToLong"};
constexpr TextKey kAddressError{"Nodaris", "AddressError"};
constexpr TextKey kPortError{"Nodaris", "PortError"};
constexpr TextKey kErrorSameIp{"Nodaris", "ErrorSameIp"};

// The "with AP" forms of static and DHCP on wireless cameras.
constexpr uint16_t kWithApBit = 0x10;
constexpr uint32_t kNoGateway = 0;
// Columns kColIpAddress through kColDns2 inclusive, that is 8 - 4 + 1 = 5 address cells.
constexpr size_t kAddressColumns = kColDns2 - kColIpAddress + 1;

bool IsStaticType(uint16_t ipType) {
    // Only plain static (0) and static with AP (16) count; 17, DHCP with AP, does not.
    return ipType == 0 || ipType == kWithApBit;
}

std::string IpTypeCellText(uint16_t ipType) {
    // Masking off the AP bit maps 0 and 16 to "Static" and 1 and 17 to "DHCP"; any other type,
    // such as 2, shows an empty cell.
    if ((ipType & ~kWithApBit) == 0) {
        return kIpTypeStaticText;
    }
    if ((ipType & ~kWithApBit) == 1) {
        return kIpTypeDhcpText;
    }
    return "";
}

bool HasQuoteOrSemicolon(const std::string& text) {
    // Looks for a double quote, a single quote or a semicolon.
    return text.find_first_of("\"';") != std::string::npos;
}

uint32_t HostOrder(uint32_t networkOrder) {
    return ntohl(networkOrder);
}

uint32_t NetworkOrder(uint32_t hostOrder) {
    return htonl(hostOrder);
}

// The addresses a source row can hand out above its own, inside its subnet
// and below the broadcast address; none for an unusable netmask.
uint32_t FreeAddressesAbove(uint32_t source, std::optional<uint32_t> netmask) {
    if (!netmask || !IsUsableNetmask(*netmask)) {
        return 0;
    }
    const uint32_t broadcast = HostOrder(source | ~*netmask);
    const uint32_t own = HostOrder(source);
    return broadcast > own ? broadcast - own - 1 : 0;
}

// The running state of "Apply to all" over the address column.
struct AddressHandout {
    uint32_t next = 0;  // host order; 0 when the source has no address to count from
    // Addresses still left to hand out.
    uint32_t free = 0;
    bool exhausted = false;
    // Counts the static rows that received no address because none were left.
    size_t rowsWithout = 0;

    // next is incremented before it is written, so the first row gets source + 1. Once free
    // reaches 0, the cell keeps its previous text.
    void Assign(std::string& cell) {
        if (free == 0) {
            exhausted = true;
            ++rowsWithout;
            return;
        }
        ++next;
        --free;
        cell = Ipv4ToText(NetworkOrder(next));
    }
};

AddressHandout StartHandout(const MultiSetupRow& source) {
    const auto address = ParseDottedQuad(source.cells[kColIpAddress]);
    if (!address || *address == 0) {
        return {};
    }
    return {HostOrder(*address),
            FreeAddressesAbove(*address, ParseDottedQuad(source.cells[kColNetmask]))};
}

void ApplyToRow(MultiSetupRow& row, const MultiSetupRow& source, bool isSource,
                ApplyToAllOptions options, AddressHandout& handout, int& nameCounter) {
    if (options.serverName && !isSource) {
        row.cells[kColServerName] = source.cells[kColServerName] + std::to_string(nameCounter++);
    }
    if (options.ipAddress) {
        if (!isSource) {
            // The type is copied before the enabled test below, so the row's new type, not its old
            // one, decides whether its address cells are written.
            row.cells[kColIpType] = source.cells[kColIpType];
        }
        if (AddressCellsEnabled(row) && !isSource) {
            if (handout.next != 0) {
                handout.Assign(row.cells[kColIpAddress]);
            }
            // Netmask, gateway and both DNS cells are copied as the source shows them; only the
            // address is renumbered.
            for (size_t column = kColNetmask; column <= kColDns2; ++column) {
                row.cells[column] = source.cells[column];
            }
        }
        if (!isSource) {
            row.cells[kColHttpPort] = source.cells[kColHttpPort];
        }
    }
    // The admin ID is stored without any option, and the source row simply stores its own ID
    // again.
    StoreAdminId(row, source.adminId);
    if (options.password) {
        StorePassword(row, source.password);
    }
}

std::optional<MultiSaveRefusal> Refuse(TextKey key, size_t row, std::string argument = {},
                                       TextKey followUp = {}) {
    return MultiSaveRefusal{key, std::move(argument), row, followUp};
}

std::optional<MultiSaveRefusal> CheckServerName(const std::string& name, size_t row) {
    // Checked in this order: quotes and semicolon, then the forbidden characters, then the length
    // in bytes against kMultiMaxServerName.
    if (HasQuoteOrSemicolon(name)) {
        return Refuse(kIncorrectString, row);
    }
    if (ServerNameHasForbiddenCharacter(name)) {
        return Refuse(MessageKey("CheckServerName"), row, std::to_string(kMultiMaxServerName));
    }
    if (name.size() > kMultiMaxServerName) {
        return Refuse(kServerNameTooLong, row, std::to_string(kMultiMaxServerName));
    }
    return std::nullopt;
}

void WriteIpType(MultiSetupRow& row) {
    const std::string& chosen = row.cells[kColIpType];
    // An unchanged choice keeps the camera's type, "with AP" bit included.
    if (chosen == IpTypeCellText(row.camera.info.ipType)) {
        row.image.ipType = row.camera.info.ipType;
    } else if (chosen == kIpTypeStaticText) {
        row.image.ipType = 0;
    } else if (chosen == kIpTypeDhcpText) {
        row.image.ipType = 1;
    }
}

std::optional<MultiSaveRefusal> WriteAddresses(MultiSetupRow& row, size_t index) {
    uint32_t* const fields[kAddressColumns] = {&row.image.ipAddress, &row.image.netmask,
                                               &row.image.gateway, &row.image.dns1,
                                               &row.image.dns2};
    // Stops at the first unreadable cell. The fields written before it stay written in the image.
    for (size_t i = 0; i < kAddressColumns; ++i) {
        const std::string& text = row.cells[kColIpAddress + i];
        const auto value = ParseDottedQuad(text);
        if (!value) {
            return Refuse(kAddressError, index, text);
        }
        // 0.0.0.0 keeps the camera's value, except for the gateway, where it
        // means that the camera's network has no router.
        if (*value != 0 || kColIpAddress + i == kColGateway) {
            *fields[i] = *value;
        }
    }
    return std::nullopt;
}

std::optional<MultiSaveRefusal> WritePort(MultiSetupRow& row, size_t index) {
    const std::string& text = row.cells[kColHttpPort];
    unsigned port = 0;
    // from_chars rejects an empty text and a sign, and the end check rejects trailing characters.
    // A value that does not fit in unsigned fails with an error, and 0 or a value above
    // kMaxHttpPort is refused too.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port < 1 ||
        port > kMaxHttpPort) {
        return Refuse(kPortError, index, text);
    }
    row.image.httpPort = static_cast<uint16_t>(port);
    return std::nullopt;
}

std::optional<MultiSaveRefusal> CheckCredentials(const MultiSetupRow& row, size_t index) {
    const std::string& password = row.password;
    // An empty password is reported with the row's name cell as the argument.
    if (password.empty()) {
        return Refuse(MessageKey("EmptyPassword"), index, row.cells[kColServerName]);
    }
    if (HasQuoteOrSemicolon(password)) {
        return Refuse(kIncorrectString, index);
    }
    if (password.size() > kMultiMaxPassword) {
        return Refuse(kPasswordTooLong, index, std::to_string(kMultiMaxPassword));
    }
    if (!CheckAllowedCharacters(password)) {
        return Refuse(MessageKey("WrongPasswordCharacter"), index, {}, kIncorrectString);
    }
    const char replyMark = row.camera.info.replyMark;
    // The password policy is applied only to cameras whose reply mark is '1' or '2'.
    if (replyMark == '1' || replyMark == '2') {
        if (const TextKey policy = CheckPasswordPolicy(password, password)) {
            return Refuse(policy, index, {}, kIncorrectString);
        }
    }
    // The admin ID's length is checked only after every password check has passed.
    if (row.adminId.size() > kMultiMaxAdminId) {
        return Refuse(kAdminIdTooLong, index, std::to_string(kMultiMaxAdminId));
    }
    return std::nullopt;
}

std::optional<MultiSaveRefusal> SaveRow(MultiSetupRow& row, size_t index) {
    if (auto refusal = CheckServerName(row.cells[kColServerName], index)) {
        return refusal;
    }
    // The name is written before the later checks, so a refusal further down still leaves it, the
    // IP type and any addresses already parsed in the image.
    SetFieldText(row.image.serverName, row.cells[kColServerName]);
    WriteIpType(row);
    if (auto refusal = WriteAddresses(row, index)) {
        return refusal;
    }
    if (auto refusal = WritePort(row, index)) {
        return refusal;
    }
    return CheckCredentials(row, index);
}

std::optional<MultiSaveRefusal> CheckStaticNetwork(const ServerInfo& image, size_t index) {
    const uint32_t address = image.ipAddress;
    const uint32_t netmask = image.netmask;
    const uint32_t gateway = image.gateway;
    if (!IsUsableNetmask(netmask)) {
        return Refuse(MessageKey("InvalidNetmask"), index);
    }
    if ((address & ~netmask) == 0) {
        return Refuse(kIncorrectString, index);
    }
    // A gateway of 0 means no router, so none of the gateway checks apply.
    if (gateway == kNoGateway) {
        return std::nullopt;
    }
    if ((gateway & ~netmask) == 0) {
        return Refuse(kInvalidGateway, index);
    }
    if ((address & netmask) != (gateway & netmask)) {
        return Refuse(MessageKey("CheckNetwork"), index);
    }
    return std::nullopt;
}

}  // namespace

std::vector<MultiSetupRow> MakeMultiSetupRows(std::span<const KdspPacket> cameras) {
    std::vector<MultiSetupRow> rows;
    rows.reserve(cameras.size());
    for (const KdspPacket& camera : cameras) {
        MultiSetupRow row;
        const ServerInfo& info = camera.info;
        row.camera = camera;
        // The image starts as the camera's own record, so every field the save leaves alone keeps
        // the camera's value. The admin ID and password cells start empty.
        row.image = info;
        row.cells[kColModel] = FieldText(info.model);
        row.cells[kColMac] = MacText(info);
        row.cells[kColServerName] = FieldText(info.serverName);
        row.cells[kColIpType] = IpTypeCellText(info.ipType);
        const uint32_t addresses[kAddressColumns] = {info.ipAddress, info.netmask, info.gateway,
                                                     info.dns1, info.dns2};
        for (size_t i = 0; i < kAddressColumns; ++i) {
            row.cells[kColIpAddress + i] = Ipv4ToText(addresses[i]);
        }
        row.cells[kColHttpPort] = std::to_string(info.httpPort);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool AddressCellsEnabled(const MultiSetupRow& row) {
    // "DHCP" and the empty cell of an unknown type both disable the address cells.
    return row.cells[kColIpType] == kIpTypeStaticText;
}

void StoreAdminId(MultiSetupRow& row, std::string adminId) {
    row.adminId = std::move(adminId);
    ShowStoredCredentials(row);
}

void StorePassword(MultiSetupRow& row, std::string password) {
    row.password = std::move(password);
    ShowStoredCredentials(row);
}

void ShowStoredCredentials(MultiSetupRow& row) {
    row.cells[kColAdminId] = row.adminId;
    // One '*' per byte of the stored password.
    row.cells[kColPassword] = std::string(row.password.size(), '*');
}

ApplyToAllResult ApplyToAll(std::vector<MultiSetupRow>& rows, std::optional<size_t> source,
                            ApplyToAllOptions options) {
    // Without a valid source row, no row is touched.
    if (!source || *source >= rows.size()) {
        return {MessageKey("SelectAnItem"), 0};
    }
    // Rows are written in order, the source among them: keep its texts apart.
    const MultiSetupRow from = rows[*source];
    AddressHandout handout = StartHandout(from);
    // Non-source rows are numbered from 2 in row order: with three rows, source at index 1 and
    // name "Cam", row 0 becomes "Cam2", row 2 "Cam3" and the source "Cam1".
    int nameCounter = 2;
    for (size_t i = 0; i < rows.size(); ++i) {
        ApplyToRow(rows[i], from, i == *source, options, handout, nameCounter);
    }
    if (options.serverName) {
        // The source is renamed after the loop, from the copy taken before any row was written.
        rows[*source].cells[kColServerName] = from.cells[kColServerName] + "1";
    }
    if (handout.exhausted) {
        // The shortage is reported once, with the number of rows it affected.
        return {kAllocIp, handout.rowsWithout};
    }
    return {};
}

std::optional<MultiSaveRefusal> SaveMultiSetup(std::vector<MultiSetupRow>& rows) {
    // The first pass writes every row's image and stops at the first refusal. Later rows keep
    // their earlier images.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (auto refusal = SaveRow(rows[i], i)) {
            return refusal;
        }
    }
    std::map<uint32_t, size_t> staticAddresses;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ServerInfo& image = rows[i].image;
        // Rows that are not static skip the network checks and are left out of the duplicate test.
        if (!IsStaticType(image.ipType)) {
            continue;
        }
        if (auto refusal = CheckStaticNetwork(image, i)) {
            return refusal;
        }
        // The map keeps the first row that used an address. The refusal names the later row that
        // repeats it, with the address as the argument.
        if (!staticAddresses.emplace(image.ipAddress, i).second) {
            return Refuse(kErrorSameIp, i, Ipv4ToText(image.ipAddress));
        }
    }
    return std::nullopt;
}

std::vector<NetworkChange> MultiSetupChanges(std::span<const MultiSetupRow> rows) {
    std::vector<NetworkChange> changes;
    changes.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        NetworkChange change;
        change.row = rows[i].camera;
        change.image = rows[i].image;
        change.adminId = rows[i].adminId;
        change.password = rows[i].password;
        change.save = SaveOption::SaveConfiguration;
        // The tag is the row's position in the batch.
        change.tag = static_cast<uint16_t>(i);
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace vistrel
