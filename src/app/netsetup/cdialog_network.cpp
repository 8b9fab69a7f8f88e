/*
 * Lets the installer edit one camera's addressing and login before a change is sent. SetCamera
 * loads the camera's MAC, five addresses and IP type, clears the login and sets which fields may
 * be edited. ApplyIpTypeRule reruns on each click of the type buttons or the "Network" box. OnSet
 * reads the widgets into entries_, showing a refusal and focusing a field when an address does not
 * parse. It then hands camera_ and entries_ to ConfirmedNetworkChange. Only a confirmed result
 * replaces image_, which otherwise stays equal to the camera as loaded.
 */
#include "app/netsetup/cdialog_network.h"

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "frontend/app_texts.h"
#include "frontend/network_dialog_steps.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

// Length caps enforced by setMaxLength on the login fields.
constexpr int kMaxAdminId = 24;
constexpr int kMaxPassword = 64;

}  // namespace

CDialogNetwork::CDialogNetwork(const CLangIni& lang, IPrompter& prompter, QWidget* parent)
    : CKeySafeDlg(parent), lang_(lang), prompter_(prompter) {
    setObjectName("dialogNetwork");
    setWindowTitle(Text("DialogNetWork", "Title"));

    mac_ = new QLineEdit(this);
    mac_->setObjectName("mac");
    mac_->setReadOnly(true);
    staticType_ = new QRadioButton(Text("DialogNetWork", "Static"), this);
    staticType_->setObjectName("static");
    dhcpType_ = new QRadioButton(Text("DialogNetWork", "DHCP"), this);
    dhcpType_->setObjectName("dhcp");
    network_ = new QCheckBox(Text("DialogNetWork", "Network"), this);
    network_->setObjectName("network");
    auto* types = new QHBoxLayout;
    types->addWidget(staticType_);
    types->addWidget(dhcpType_);
    types->addStretch();

    auto* form = new QFormLayout;
    form->addRow(Text("DialogNetWork", "Mac"), mac_);
    form->addRow(Text("DialogNetWork", "IpType"), types);
    form->addRow(QString(), network_);
    const QRegularExpression dotted(R"(^\s*\d{1,3}(\.\d{1,3}){3}\s*$)");
    const char* keys[5] = {"IpAddr", "Netmask", "Gateway", "Dns1", "Dns2"};
    const char* names[5] = {"ipAddress", "netmask", "gateway", "dns1", "dns2"};
    for (int i = 0; i < 5; ++i) {
        address_[i] = new QLineEdit(this);
        address_[i]->setObjectName(names[i]);
        address_[i]->setValidator(new QRegularExpressionValidator(dotted, address_[i]));
        form->addRow(Text("DialogNetWork", keys[i]), address_[i]);
    }

    auto* auth = new QGroupBox(Text("WireLessDlg", "Auth"), this);
    auto* authForm = new QFormLayout(auth);
    adminId_ = new QLineEdit(auth);
    adminId_->setObjectName("adminId");
    adminId_->setMaxLength(kMaxAdminId);
    // Starts disabled; SetCamera enables it for any camera whose web mode is not 8.
    adminId_->setEnabled(false);
    password_ = new QLineEdit(auth);
    password_->setObjectName("password");
    password_->setMaxLength(kMaxPassword);
    password_->setEchoMode(QLineEdit::Password);
    authForm->addRow(Text("DialogNetWork", "RootId"), adminId_);
    authForm->addRow(Text("DialogNetWork", "RootPwd"), password_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* set =
        buttons->addButton(Text("DialogNetWork", "Apply"), QDialogButtonBox::AcceptRole);
    set->setObjectName("set");
    set->setAutoDefault(false);
    QPushButton* cancel =
        buttons->addButton(Text("DialogNetWork", "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    connect(set, &QPushButton::clicked, this, &CDialogNetwork::OnSet);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Every click on either type button or the box reapplies the enabling rule, so the fields
    // follow the current choice.
    connect(staticType_, &QRadioButton::clicked, this, &CDialogNetwork::ApplyIpTypeRule);
    connect(dhcpType_, &QRadioButton::clicked, this, &CDialogNetwork::ApplyIpTypeRule);
    connect(network_, &QCheckBox::clicked, this, &CDialogNetwork::ApplyIpTypeRule);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(auth);
    layout->addWidget(buttons);
}

QString CDialogNetwork::Text(const char* section, const char* key) const {
    return Q(lang_.GetText(section, key));
}

void CDialogNetwork::SetCamera(const ServerInfo& camera, const std::string& macText,
                               SaveOption save) {
    camera_ = camera;
    // image_ starts as the camera itself, so before a confirmed OK it holds the listed values.
    image_ = camera;
    save_ = save;
    mac_->setText(Q(macText));
    const uint32_t values[5] = {camera.ipAddress, camera.netmask, camera.gateway, camera.dns1,
                                camera.dns2};
    for (int i = 0; i < 5; ++i) {
        address_[i]->setText(Q(Ipv4ToText(values[i])));
    }
    (camera.ipType == 1 ? dhcpType_ : staticType_)->setChecked(true);
    network_->setChecked(true);
    password_->clear();
    adminId_->clear();
    // Web mode 8 cameras are changed with the factory login.
    const bool fixedLogin = camera.webMode == 8;
    // For web mode 8 both login fields are disabled after being cleared, so ReadEntries reads two
    // empty strings.
    adminId_->setEnabled(!fixedLogin);
    password_->setEnabled(!fixedLogin);
    ApplyIpTypeRule();
}

// With DHCP the box and all five fields are disabled. With Static the box is enabled, and the
// fields are enabled only while the box is checked. For example, Static with the box unchecked
// leaves all five greyed.
void CDialogNetwork::ApplyIpTypeRule() {
    const bool isStatic = staticType_->isChecked();
    network_->setEnabled(isStatic);
    for (QLineEdit* field : address_) {
        field->setEnabled(isStatic && network_->isChecked());
    }
}

bool CDialogNetwork::ReadEntries() {
    // Reset each time, so a previous attempt leaves no values behind.
    entries_ = NetworkEntries{};
    // The server name and port are not offered here: the current ones go back.
    entries_.serverName = FieldText(camera_.serverName);
    entries_.httpPort = camera_.httpPort;
    entries_.ipType = dhcpType_->isChecked() ? 1 : 0;
    entries_.networkOption = network_->isChecked();
    entries_.adminId = adminId_->text().toStdString();
    entries_.password = password_->text().toStdString();
    // With DHCP or the box unchecked no address is read, and the five addresses stay at the zeros
    // of the reset.
    if (entries_.ipType == 1 || !entries_.networkOption) {
        return true;
    }
    std::array<std::string, 5> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = address_[i]->text().toStdString();
    }
    if (const NetworkRefusal refusal = ReadAddressTexts(texts, entries_);
        refusal != NetworkRefusal::None) {
        ShowNetworkRefusal(refusal, lang_, prompter_);
        // Focus goes to the first text ParseDottedQuad rejects, so the installer lands on a field
        // to correct.
        const auto unreadable = std::find_if(
            texts.begin(), texts.end(), [](const auto& text) { return !ParseDottedQuad(text); });
        address_[unreadable - texts.begin()]->setFocus();
        return false;
    }
    return true;
}

void CDialogNetwork::OnSet() {
    if (!ReadEntries()) {
        return;
    }
    // No value means the check or the question declined, and the dialog stays open with the fields
    // as typed.
    if (auto change = ConfirmedNetworkChange(camera_, entries_, {}, lang_, prompter_)) {
        image_ = *change;
        accept();
    }
}

}  // namespace vistrel
