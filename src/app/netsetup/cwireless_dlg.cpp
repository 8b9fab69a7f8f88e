/*
 * Builds the wireless setup dialog from two parts. The first is CWirelessCommonPane, the address
 * and login entries that the host-AP dialog also uses. The second is a frame with authentication,
 * encryption, WEP keys, PSK, ESSID and an access-point scan. The frame's controls mirror state_:
 * each handler reads the controls into state_, applies a core rule, and shows state_ back, so the
 * rule decides both values and which controls are enabled. A scan runs on a worker thread and
 * posts its result through the mailbox, with Scan, Apply and Cancel disabled meanwhile. Apply
 * reads the pane, then lets ConfirmedNetworkChange apply the wireless state; a confirmed record
 * becomes image_.
 */
#include "app/netsetup/cwireless_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/common/ui_mailbox.h"
#include "frontend/network_dialog_steps.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "WireLessDlg";
constexpr int kMaxAdminId = 24;
constexpr int kMaxPassword = 64;
constexpr int kSignalSize = 20;
constexpr int kSignalBars = 3;
// The access-point list's columns: ESSID, authentication, encryption.
constexpr int kColumnWidths[3] = {125, 70, 70};

// Signal image 0 to 2: that many bars plus one lit, the rest dim.
QIcon SignalImage(int image) {
    QPixmap pixmap(kSignalSize, kSignalSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // With a 20-pixel image and 3 bars, each bar is 20 / 4 = 5 pixels wide; the bars start at x =
    // 1, 7 and 13, one pixel apart.
    const int barWidth = kSignalSize / (kSignalBars + 1);
    for (int bar = 0; bar < kSignalBars; ++bar) {
        // Heights rise in thirds from the bottom edge: 6, 13 and 20 pixels for bars 0, 1 and 2.
        const int height = kSignalSize * (bar + 1) / kSignalBars;
        // Image 1, for example, lights bars 0 and 1 and dims bar 2; an image of 2 or more lights
        // all three, and a negative one lights none.
        const QColor colour = bar <= image ? QColor(0, 160, 0) : QColor(190, 190, 190);
        painter.fillRect(bar * (barWidth + 1) + 1, kSignalSize - height, barWidth, height, colour);
    }
    return QIcon(pixmap);
}

// Checks the button with id, or none for an empty choice.
void CheckInGroup(QButtonGroup* group, std::optional<int> id) {
    // Exclusivity is lifted while setting because an exclusive group does not let its checked
    // button be cleared, which an empty choice needs.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) {
        button->setChecked(id && group->id(button) == *id);
    }
    group->setExclusive(true);
}

template <typename Enum>
std::optional<Enum> ComboChoice(const QComboBox* combo) {
    // No current item, index -1, reads as no choice. Otherwise the index is cast straight to the
    // enum, so the combo's item order must follow the enum's values.
    if (combo->currentIndex() < 0) {
        return std::nullopt;
    }
    return static_cast<Enum>(combo->currentIndex());
}

template <typename Enum>
void ShowComboChoice(QComboBox* combo, std::optional<Enum> choice) {
    // No choice sets index -1, which shows the combo blank.
    combo->setCurrentIndex(choice ? static_cast<int>(*choice) : -1);
}

}  // namespace

CWirelessCommonPane::CWirelessCommonPane(const CLangIni& lang, bool withAdminId, QWidget* parent)
    : QWidget(parent), lang_(lang) {
    const auto text = [&](const char* key) { return Q(lang_.GetText(kSection, key)); };
    mac_ = new QLineEdit(this);
    mac_->setObjectName("mac");
    mac_->setReadOnly(true);
    staticType_ = new QRadioButton(text("Static"), this);
    staticType_->setObjectName("static");
    dhcpType_ = new QRadioButton(text("DHCP"), this);
    dhcpType_->setObjectName("dhcp");
    // Two radio groups share this widget: each pair is its own choice.
    auto* typeGroup = new QButtonGroup(this);
    typeGroup->addButton(staticType_);
    typeGroup->addButton(dhcpType_);
    // Kept as a member so AddTypeWidget can later place another widget in this row.
    types_ = new QHBoxLayout;
    types_->addWidget(staticType_);
    types_->addWidget(dhcpType_);
    types_->addStretch();

    serverNameBox_ = new QCheckBox(text("ServerName"), this);
    serverNameBox_->setObjectName("serverNameBox");
    serverName_ = new QLineEdit(this);
    serverName_->setObjectName("serverName");
    httpPortBox_ = new QCheckBox(text("HttpPort"), this);
    httpPortBox_->setObjectName("httpPortBox");
    httpPort_ = new QLineEdit(this);
    httpPort_->setObjectName("httpPort");
    // Digits only; the range is the core's check.
    httpPort_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(R"(^\d{0,5}$)"), httpPort_));
    network_ = new QCheckBox(text("Network"), this);
    network_->setObjectName("network");

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(text("Mac"), mac_);
    form->addRow(text("IpType"), types_);
    form->addRow(serverNameBox_, serverName_);
    form->addRow(httpPortBox_, httpPort_);
    form->addRow(QString(), network_);
    // Four groups of one to three digits with optional surrounding spaces; this pattern does not
    // bound each group, and the value is only parsed when ReadEntries passes the text on.
    const QRegularExpression dotted(R"(^\s*\d{1,3}(\.\d{1,3}){3}\s*$)");
    // These tables are indexed together with address_, in the address, netmask, gateway, DNS 1,
    // DNS 2 order that SetCamera and ReadEntries also use.
    const char* keys[5] = {"IpAddr", "Netmask", "Gateway", "Dns1", "Dns2"};
    const char* names[5] = {"ipAddress", "netmask", "gateway", "dns1", "dns2"};
    for (size_t i = 0; i < address_.size(); ++i) {
        address_[i] = new QLineEdit(this);
        address_[i]->setObjectName(names[i]);
        address_[i]->setValidator(new QRegularExpressionValidator(dotted, address_[i]));
        form->addRow(text(keys[i]), address_[i]);
    }
    // Without an admin ID line, adminId_ stays null and ReadEntries stores an empty ID.
    if (withAdminId) {
        adminId_ = new QLineEdit(this);
        adminId_->setObjectName("adminId");
        adminId_->setMaxLength(kMaxAdminId);
        form->addRow(text("RootId"), adminId_);
    }
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setMaxLength(kMaxPassword);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(text("RootPwd"), password_);
    saveOn_ = new QRadioButton(text("SaveOn"), this);
    saveOn_->setObjectName("saveOn");
    saveOff_ = new QRadioButton(text("SaveOff"), this);
    saveOff_->setObjectName("saveOff");
    auto* saveGroup = new QButtonGroup(this);
    saveGroup->addButton(saveOn_);
    saveGroup->addButton(saveOff_);
    auto* saves = new QHBoxLayout;
    saves->addWidget(saveOn_);
    saves->addWidget(saveOff_);
    saves->addStretch();
    form->addRow(text("SaveOption"), saves);

    // Each click re-runs ApplyEnabling. Programmatic setChecked does not emit clicked, which is
    // why SetCamera calls it itself.
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
             staticType_, dhcpType_, serverNameBox_, httpPortBox_, network_}) {
        connect(box, &QAbstractButton::clicked, this, &CWirelessCommonPane::ApplyEnabling);
    }
}

void CWirelessCommonPane::AddTypeWidget(QWidget* widget) {
    // Index 2 places the widget after the two type buttons and before the stretch.
    types_->insertWidget(2, widget);
}

void CWirelessCommonPane::SetCamera(const ServerInfo& camera, const std::string& macText,
                                    SaveOption save, uint16_t ipTypeChoice) {
    camera_ = camera;
    mac_->setText(Q(macText));
    (ipTypeChoice == 1 ? dhcpType_ : staticType_)->setChecked(true);
    // Both override boxes and the network option start checked on every SetCamera, whatever was
    // chosen before.
    serverNameBox_->setChecked(true);
    serverName_->setText(Q(FieldText(camera.serverName)));
    httpPortBox_->setChecked(true);
    httpPort_->setText(QString::number(camera.httpPort));
    network_->setChecked(true);
    const uint32_t values[5] = {camera.ipAddress, camera.netmask, camera.gateway, camera.dns1,
                                camera.dns2};
    for (size_t i = 0; i < address_.size(); ++i) {
        address_[i]->setText(Q(Ipv4ToText(values[i])));
    }
    (save == SaveOption::NotSaving ? saveOff_ : saveOn_)->setChecked(true);
    ApplyEnabling();
}

void CWirelessCommonPane::ApplyEnabling() {
    serverName_->setEnabled(serverNameBox_->isChecked());
    httpPort_->setEnabled(httpPortBox_->isChecked());
    const bool network = network_->isChecked();
    const bool isStatic = staticType_->isChecked();
    for (size_t i = 0; i < address_.size(); ++i) {
        // Indexes 3 and 4 are the DNS edits. They stay enabled under DHCP, while address, netmask
        // and gateway need static, and all five need the network option. For example, network on
        // with DHCP enables only the two DNS edits.
        const bool dns = i >= 3;
        address_[i]->setEnabled(network && (isStatic || dns));
    }
}

uint16_t CWirelessCommonPane::IpTypeChoice() const {
    return dhcpType_->isChecked() ? 1 : 0;
}

SaveOption CWirelessCommonPane::Save() const {
    return saveOff_->isChecked() ? SaveOption::NotSaving : SaveOption::SaveConfiguration;
}

NetworkRefusal CWirelessCommonPane::ReadEntries(NetworkEntries& entries) const {
    // An unchecked box keeps the camera's current name, and likewise its port below, instead of
    // the edit's text.
    entries.serverName = serverNameBox_->isChecked() ? serverName_->text().toStdString()
                                                     : FieldText(camera_.serverName);
    if (httpPortBox_->isChecked()) {
        bool read = false;
        const int port = httpPort_->text().toInt(&read);
        // An empty edit is out of range rather than port 0 by accident.
        entries.httpPort = read ? port : -1;
    } else {
        entries.httpPort = camera_.httpPort;
    }
    entries.ipType = IpTypeChoice();
    entries.networkOption = network_->isChecked();
    entries.adminId = adminId_ ? adminId_->text().toStdString() : std::string();
    entries.password = password_->text().toStdString();
    // Under DHCP, or with the network option off, the address texts are never read, so text left
    // in disabled edits cannot refuse the change.
    if (entries.ipType == 1 || !entries.networkOption) {
        return NetworkRefusal::None;
    }
    std::array<std::string, 5> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = address_[i]->text().toStdString();
    }
    return ReadAddressTexts(texts, entries);
}

CWirelessDlg::CWirelessDlg(const CLangIni& lang, IPrompter& prompter, QWidget* parent)
    : CKeySafeDlg(parent), lang_(lang), prompter_(prompter), mailbox_(new UiMailbox(this)) {
    setObjectName("wirelessDlg");
    setWindowTitle(Text("Title"));
    // true gives this pane its admin ID line.
    pane_ = new CWirelessCommonPane(lang, true, this);
    withAp_ = new QCheckBox(Text("withAP"), this);
    withAp_->setObjectName("withAp");
    // The with-AP box joins the pane's IP type row, between the type buttons and the stretch.
    pane_->AddTypeWidget(withAp_);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(Text("Apply"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName("ok");
    ok_->setAutoDefault(false);
    cancel_ = buttons->addButton(Text("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CWirelessDlg::OnSet);
    connect(cancel_, &QPushButton::clicked, this, &CWirelessDlg::reject);

    auto* columns = new QHBoxLayout;
    columns->addWidget(pane_);
    columns->addWidget(BuildWirelessFrame());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);
}

CWirelessDlg::~CWirelessDlg() {
    // Cancels and joins any running scan before members are destroyed; a std::thread still
    // joinable at destruction would terminate the program.
    StopScan();
}

QString CWirelessDlg::Text(const char* key) const {
    return Q(lang_.GetText(kSection, key));
}

QGroupBox* CWirelessDlg::BuildWirelessFrame() {
    frame_ = new QGroupBox(Text("WirelessInfo"), this);
    frame_->setObjectName("wirelessFrame");
    auth_ = new QComboBox(frame_);
    auth_->setObjectName("auth");
    // Item order is the WirelessAuth order that ComboChoice casts the index to.
    auth_->addItems({"Open system", "Shared key", "WPAPSK", "WPA2PSK"});
    enc_ = new QButtonGroup(frame_);
    auto* encRow = new QHBoxLayout;
    const char* encNames[4] = {"None", "WEP", "TKIP", "AES"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(encNames[i], frame_);
        button->setObjectName(QString("enc") + encNames[i]);
        // Button ids 0 to 3 are what ReadState casts to WirelessEnc and what ShowState uses to
        // enable each button.
        enc_->addButton(button, i);
        encRow->addWidget(button);
    }
    keyLength_ = new QComboBox(frame_);
    keyLength_->setObjectName("keyLength");
    keyLength_->addItems({"64 Bit", "128 Bit"});
    keyFormat_ = new QComboBox(frame_);
    keyFormat_->setObjectName("keyFormat");
    keyFormat_->addItems({"HEX", "ASCII"});
    auto* wepMode = new QHBoxLayout;
    wepMode->addWidget(keyLength_);
    wepMode->addWidget(keyFormat_);

    auto* form = new QFormLayout;
    form->addRow(Text("AuthMode"), auth_);
    form->addRow(Text("Encryption"), encRow);
    form->addRow(Text("WepMode"), wepMode);
    keyIndex_ = new QButtonGroup(frame_);
    const char* keyTexts[kWepKeyCount] = {"Key1", "Key2", "Key3", "Key4"};
    for (size_t i = 0; i < kWepKeyCount; ++i) {
        auto* inUse = new QRadioButton(Text(keyTexts[i]), frame_);
        inUse->setObjectName(QString("keyInUse%1").arg(i + 1));
        // Key buttons use ids 1 to 4, so the checked id is the key number itself and -1 means no
        // key chosen.
        keyIndex_->addButton(inUse, static_cast<int>(i) + 1);
        keys_[i] = new QLineEdit(frame_);
        keys_[i]->setObjectName(QString("key%1").arg(i + 1));
        form->addRow(inUse, keys_[i]);
    }
    psk_ = new QLineEdit(frame_);
    psk_->setObjectName("psk");
    form->addRow("WPA-PSK", psk_);
    essid_ = new QLineEdit(frame_);
    essid_->setObjectName("essid");
    form->addRow("ESSID", essid_);

    scanButton_ = new QPushButton(Text("ScanAP"), frame_);
    scanButton_->setObjectName("scanAp");
    scanButton_->setAutoDefault(false);
    apList_ = new QTreeWidget(frame_);
    apList_->setObjectName("apList");
    apList_->setRootIsDecorated(false);
    apList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    apList_->setIconSize(QSize(kSignalSize, kSignalSize));
    apList_->setHeaderLabels({"ESSID", Text("AuthMode"), Text("Encryption")});
    for (int column = 0; column < 3; ++column) {
        apList_->setColumnWidth(column, kColumnWidths[column]);
    }

    auto* layout = new QVBoxLayout(frame_);
    layout->addLayout(form);
    layout->addWidget(scanButton_);
    layout->addWidget(apList_);

    // activated and idClicked come only from user action, so ShowState setting these controls does
    // not re-enter the handlers.
    connect(auth_, &QComboBox::activated, this, &CWirelessDlg::OnAuthChanged);
    connect(enc_, &QButtonGroup::idClicked, this, &CWirelessDlg::OnEncChanged);
    connect(scanButton_, &QPushButton::clicked, this, &CWirelessDlg::OnScan);
    connect(apList_, &QTreeWidget::itemClicked, this, &CWirelessDlg::OnScanRowClicked);
    return frame_;
}

void CWirelessDlg::SetCamera(const KdspPacket& row, const std::string& macText, SaveOption save) {
    row_ = row;
    image_ = row.info;
    // state_ starts from the camera's own record; the pane's IP type choice is taken from it too.
    state_ = OpenWirelessDialog(row.info);
    pane_->SetCamera(row.info, macText, save, state_.ipType);
    ShowState();
    // Its web server takes no wireless settings.
    frame_->setEnabled(WirelessSettingsEditable(row, SetupDialog::Wireless));
}

void CWirelessDlg::ReadState() {
    state_.ipType = pane_->IpTypeChoice();
    state_.withAp = withAp_->isChecked();
    state_.auth = ComboChoice<WirelessAuth>(auth_);
    // checkedId is -1 when no button is checked, which reads as no encryption choice.
    state_.enc = enc_->checkedId() < 0 ? std::nullopt
                                       : std::optional(static_cast<WirelessEnc>(enc_->checkedId()));
    state_.keyLength = ComboChoice<WepKeyLength>(keyLength_);
    state_.keyFormat = ComboChoice<WepKeyFormat>(keyFormat_);
    state_.keyIndex =
        keyIndex_->checkedId() < 0 ? std::nullopt : std::optional(keyIndex_->checkedId());
    for (size_t i = 0; i < kWepKeyCount; ++i) {
        state_.keys[i] = keys_[i]->text().toStdString();
    }
    state_.essid = essid_->text().toStdString();
    state_.psk = psk_->text().toStdString();
}

void CWirelessDlg::ShowState() {
    withAp_->setChecked(state_.withAp);
    ShowComboChoice(auth_, state_.auth);
    CheckInGroup(enc_, state_.enc ? std::optional(static_cast<int>(*state_.enc)) : std::nullopt);
    ShowComboChoice(keyLength_, state_.keyLength);
    ShowComboChoice(keyFormat_, state_.keyFormat);
    CheckInGroup(keyIndex_, state_.keyIndex);
    for (size_t i = 0; i < kWepKeyCount; ++i) {
        keys_[i]->setText(Q(state_.keys[i]));
        // The key edits follow the same wepControls flag as the other WEP controls set below.
        keys_[i]->setEnabled(state_.enabled.wepControls);
    }
    essid_->setText(Q(state_.essid));
    psk_->setText(Q(state_.psk));

    const WirelessEnabled& enabled = state_.enabled;
    const bool encEnabled[4] = {enabled.encNone, enabled.encWep, enabled.encTkip, enabled.encAes};
    for (int i = 0; i < 4; ++i) {
        // button(i) exists for every i from 0 to 3 because of the ids given in BuildWirelessFrame.
        enc_->button(i)->setEnabled(encEnabled[i]);
    }
    keyLength_->setEnabled(enabled.wepControls);
    keyFormat_->setEnabled(enabled.wepControls);
    for (QAbstractButton* inUse : keyIndex_->buttons()) {
        inUse->setEnabled(enabled.wepControls);
    }
    psk_->setEnabled(enabled.psk);
}

void CWirelessDlg::OnAuthChanged() {
    // Every control is read first so the rule sees the whole current state, not only the changed
    // control; ShowState then writes back whatever the rule altered.
    ReadState();
    ApplyAuthenticationRule(state_);
    ShowState();
}

void CWirelessDlg::OnEncChanged() {
    ReadState();
    ApplyEncryptionRule(state_);
    ShowState();
}

void CWirelessDlg::OnScanRowClicked(QTreeWidgetItem* item) {
    const int index = apList_->indexOfTopLevelItem(item);
    // Clicks on the "Searching..." placeholder, which has no scan row, on a stale item or on a row
    // without a record are ignored.
    if (index < 0 || static_cast<size_t>(index) >= scanRows_.size() || !scanRows_[index].record) {
        return;
    }
    ReadState();
    SelectScanRow(state_, scanRows_[index]);
    ShowState();
}

// Cancel is disabled too, and reject refuses during a scan, so the user cannot close the dialog
// while the worker thread refers to this object.
void CWirelessDlg::SetScanning(bool on) {
    scanButton_->setEnabled(!on);
    ok_->setEnabled(!on);
    cancel_->setEnabled(!on);
}

void CWirelessDlg::OnScan() {
    // A second click during a scan, or no scan callable set, does nothing.
    if (Scanning() || !scan) {
        return;
    }
    scanRows_.clear();
    apList_->clear();
    apList_->addTopLevelItem(new QTreeWidgetItem(QStringList{"Searching..."}));
    SetScanning(true);
    // The cancel token is reset so a cancellation left from before does not stop this scan.
    scanCancel_.Reset();
    // The scan waits on its own thread; this one goes on serving the window.
    scanner_ = std::thread([this, camera = row_.info] {
        ApScanResult result = scan(camera, scanCancel_);
        // The result is handed to the UI thread. There the worker, which has nothing left to do
        // after Post, is joined, so scanner_ is no longer joinable when the next scan assigns a
        // new thread.
        mailbox_->Post([this, result = std::move(result)] {
            scanner_.join();
            ShowScanRows(result);
        });
    });
}

void CWirelessDlg::ShowScanRows(const ApScanResult& result) {
    apList_->clear();
    // scanRows_ keeps the same order as the list items, which OnScanRowClicked relies on to map an
    // item back to its row.
    scanRows_ = result.rows;
    for (const ApScanRow& row : scanRows_) {
        auto* item =
            new QTreeWidgetItem(QStringList{Q(row.essid), Q(row.authText), Q(row.encText)});
        item->setIcon(0, SignalImage(row.signalImage));
        apList_->addTopLevelItem(item);
    }
    SetScanning(false);
}

void CWirelessDlg::StopScan() {
    // The scan is asked to stop, then the thread is joined if it has not been joined already.
    scanCancel_.Cancel();
    if (scanner_.joinable()) {
        scanner_.join();
    }
}

void CWirelessDlg::OnSet() {
    // Apply during a scan is ignored, in line with the disabled button.
    if (Scanning()) {
        return;
    }
    entries_ = NetworkEntries{};
    entries_.dialog = SetupDialog::Wireless;
    if (const NetworkRefusal unreadable = pane_->ReadEntries(entries_);
        unreadable != NetworkRefusal::None) {
        ShowNetworkRefusal(unreadable, lang_, prompter_);
        return;
    }
    // ReadState runs only when ConfirmedNetworkChange calls this lambda, so state_ matches the
    // controls at that moment.
    const auto wirelessPart = [this](ServerInfo& edited) {
        ReadState();
        return ApplyWirelessEntries(state_, edited);
    };
    if (auto change = ConfirmedNetworkChange(row_.info, entries_, wirelessPart, lang_, prompter_)) {
        image_ = *change;
        accept();
    }
}

void CWirelessDlg::reject() {
    // Escape also goes through reject, so this keeps the dialog open while a scan runs.
    if (Scanning()) {
        return;
    }
    CConsistenceDlg::reject();
}

}  // namespace vistrel
