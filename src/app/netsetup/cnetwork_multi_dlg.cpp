/*
 * Builds the multi-camera network grid. rows_ is made from the cameras' packets, and each grid row
 * gets an IP type combo and editable, length-limited cells. Grid and rows_ are kept in step in two
 * directions: ReadGrid copies the typed cells into rows_ before any rule runs, and ShowGrid writes
 * rows_ back afterwards and re-enables the address cells by IP type. Apply to all and Save &&
 * Close both follow that order. After acceptance, Changes derives the list to send from rows_.
 */
#include "app/netsetup/cnetwork_multi_dlg.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <string>

#include "app/common/qt_text.h"
#include "app/grid/cmy_list_ctrl.h"
#include "netsetup/multi_setup.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "NetworkMultiDlg";
// Each entry is a header key and a starting width, listed in the order of the kCol column
// constants the rest of the file addresses cells by.
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"Model", 70},     {"Mac", 90},      {"ServerName", 90}, {"IpType", 55},
    {"IpAddress", 90}, {"Netmask", 90},  {"Gateway", 90},    {"Dns1", 90},
    {"Dns2", 90},      {"HttpPort", 65}, {"AdminId", 70},    {"Password", 70},
};
// The password column takes what the grid has left beyond the others.
constexpr int kWidthBesidePassword = 896;
constexpr int kMinPasswordWidth = 70;
const QColor kEvenRows(220, 227, 229);
const QColor kOddRows(Qt::white);
constexpr TextKey kErrorCaption{"Message", "Error"};
constexpr TextKey kConfirmCaption{"Message", "Confirm"};
// Dotted quads and port numbers fit these; longer texts cannot be valid.
constexpr int kMaxAddressText = 15;
constexpr int kMaxPortText = 5;

// Built once on first use; its order is the order of the choices in every row's IP type combo.
const QStringList& IpTypeChoices() {
    static const QStringList choices{kIpTypeStaticText, kIpTypeDhcpText};
    return choices;
}

std::vector<KdspPacket> PacketsOf(const std::vector<DeviceRow>& cameras) {
    std::vector<KdspPacket> packets;
    packets.reserve(cameras.size());
    for (const DeviceRow& camera : cameras) {
        packets.push_back(camera.packet);
    }
    return packets;
}

// In FillRow's loop the default case covers the five address columns.
int MaxLengthOf(int column) {
    switch (column) {
        case kColServerName:
            return static_cast<int>(kMultiMaxServerName);
        case kColHttpPort:
            return kMaxPortText;
        case kColAdminId:
            return static_cast<int>(kMultiMaxAdminId);
        case kColPassword:
            return static_cast<int>(kMultiMaxPassword);
        default:
            return kMaxAddressText;
    }
}

}  // namespace

CNetworkMultiDlg::CNetworkMultiDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                                   QWidget* parent)
    : CBatchGridDlg(parts, std::move(cameras), kSection, "Message", parent),
      rows_(MakeMultiSetupRows(PacketsOf(Cameras()))) {
    setObjectName("networkMultiDlg");
    // The dialog starts no run, so no column shows a run status.
    BuildOwnGrid(kColumns, kSection, -1,
                 [this](const std::string& key) { return Text(kSection, key.c_str()); });
    // Cell kinds and length limits are set for every row before ShowGrid writes the texts and
    // applies the enabling.
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        FillRow(row);
    }
    ShowGrid();
    StripeRows(kEvenRows, kOddRows);
    connect(Grid(), &CMyListCtrl::comboSelection, this, &CNetworkMultiDlg::OnChoice);

    // Inserted leftmost each: the last added stands first.
    password_ = AddCheckBox("Password", "optionPassword");
    serverName_ = AddCheckBox("Server Name", "optionServerName");
    ipAddress_ = AddCheckBox("IP Address", "optionIpAddress");
    for (QCheckBox* option : {ipAddress_, serverName_, password_}) {
        option->setChecked(true);
    }
    connect(AddButton("ApplyToAll", "applyToAll"), &QPushButton::clicked, this,
            &CNetworkMultiDlg::OnApplyToAll);
    connect(AddButton("SaveClose", "saveClose"), &QPushButton::clicked, this,
            &CNetworkMultiDlg::OnSaveAndClose);
    AddCancelButton("Cancel");
    // Starting width: the other columns, the narrowest password column and a margin.
    resize(kWidthBesidePassword + kMinPasswordWidth + 60, 400);
}

CNetworkMultiDlg::~CNetworkMultiDlg() = default;

void CNetworkMultiDlg::showEvent(QShowEvent* event) {
    CBatchGridDlg::showEvent(event);
    // Runs on each show, once the viewport has its real width. A 1000-pixel viewport gives the
    // password column 1000 - 896 = 104; a 900-pixel one would give 4, so the minimum of 70 is
    // used.
    Grid()->setColumnWidth(kColPassword, std::max(kMinPasswordWidth, Grid()->viewport()->width() -
                                                                         kWidthBesidePassword));
}

void CNetworkMultiDlg::FillRow(int row) {
    const MultiSetupRow& cells = rows_[static_cast<size_t>(row)];
    Grid()->SetItemText(row, kColModel, Q(cells.cells[kColModel]));
    Grid()->SetItemText(row, kColMac, Q(cells.cells[kColMac]));
    SetChoices(row, kColIpType, IpTypeChoices(), Q(cells.cells[kColIpType]));
    // Every column from the server name to the last becomes an edit except the IP type, which
    // already holds its combo.
    for (int column = kColServerName; column < static_cast<int>(kMultiColumnCount); ++column) {
        if (column == kColIpType) {
            continue;
        }
        Grid()->SetEdit(row, column);
        Grid()->SetMaxLength(row, column, MaxLengthOf(column));
    }
    // The password cell is masked so its text is not shown.
    Grid()->SetMasked(row, kColPassword);
}

void CNetworkMultiDlg::EnableAddressCells(int row) {
    // Address cells are editable only when the combo reads the static text; DHCP or an empty cell
    // disables all five.
    const bool enabled = CellIs(row, kColIpType, kIpTypeStaticText);
    for (int column = kColIpAddress; column <= static_cast<int>(kColDns2); ++column) {
        Grid()->SetEnabled(row, column, enabled);
    }
}

void CNetworkMultiDlg::OnChoice(int row, int column) {
    // Only the IP type combo affects which cells are enabled; other choices are ignored.
    if (column == static_cast<int>(kColIpType)) {
        EnableAddressCells(row);
    }
}

// The grid holds what the installer typed; the core rules work on the rows.
void CNetworkMultiDlg::ReadGrid() {
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        MultiSetupRow& cells = rows_[static_cast<size_t>(row)];
        for (int column = kColServerName; column <= static_cast<int>(kColHttpPort); ++column) {
            cells.cells[static_cast<size_t>(column)] = CellText(row, column);
        }
        // Admin ID and password are not part of the cells copied above; they go through their own
        // store calls.
        StoreAdminId(cells, CellText(row, kColAdminId));
        StorePassword(cells, CellText(row, kColPassword));
    }
}

void CNetworkMultiDlg::ShowGrid() {
    // Repaints are held off while every cell is rewritten, then turned back on.
    Grid()->setUpdatesEnabled(false);
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        const MultiSetupRow& cells = rows_[static_cast<size_t>(row)];
        for (int column = kColServerName; column <= static_cast<int>(kColHttpPort); ++column) {
            SetCellText(row, column, Q(cells.cells[static_cast<size_t>(column)]));
        }
        SetCellText(row, kColAdminId, Q(cells.adminId));
        SetCellText(row, kColPassword, Q(cells.password));
        EnableAddressCells(row);
    }
    Grid()->setUpdatesEnabled(true);
}

void CNetworkMultiDlg::OnApplyToAll() {
    // Typed edits must reach rows_ first. Otherwise ApplyToAll would copy stale values and
    // ShowGrid would then overwrite what was typed.
    ReadGrid();
    const ApplyToAllOptions options{ipAddress_->isChecked(), serverName_->isChecked(),
                                    password_->isChecked()};
    // The first selected row is the source. Any refusal comes back in result.refusal rather than
    // stopping the redraw below.
    const ApplyToAllResult result = ApplyToAll(rows_, Grid()->FirstSelectedRow(), options);
    // The grid is redrawn even on refusal, so it always shows what rows_ now holds.
    ShowGrid();
    if (result.refusal) {
        ShowMessage(result.refusal, kErrorCaption, IPrompter::Icon::Error);
    }
}

void CNetworkMultiDlg::ShowRefusal(const MultiSaveRefusal& refusal) {
    // The failing row is selected before the message so it is visible which camera the message is
    // about.
    Grid()->selectRow(static_cast<int>(refusal.row));
    if (refusal.followUp) {
        // The password check's own message has no caption; the reason follows.
        ShowError(refusal.key);
        ShowMessage(refusal.followUp, kErrorCaption, IPrompter::Icon::Error);
        return;
    }
    ShowMessage(refusal.key, kErrorCaption, IPrompter::Icon::Error, refusal.argument);
}

void CNetworkMultiDlg::OnSaveAndClose() {
    ReadGrid();
    // On a refusal nothing is confirmed and the dialog stays open on the failing row.
    if (const auto refusal = SaveMultiSetup(rows_)) {
        ShowRefusal(*refusal);
        return;
    }
    // Declining the confirmation keeps the dialog open with the edited rows.
    if (AskYesNo(kSaveConfirmationKey, kConfirmCaption)) {
        accept();
    }
}

std::vector<NetworkChange> CNetworkMultiDlg::Changes() const {
    // Derived from rows_ on each call, so it reflects the last ReadGrid, which Save && Close
    // performs before accepting.
    return MultiSetupChanges(rows_);
}

}  // namespace vistrel
