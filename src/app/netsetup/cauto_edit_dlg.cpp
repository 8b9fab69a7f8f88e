/*
 * Builds the "Automatic IP Assignment" dialog for one camera and collects what it sends. SetCamera
 * fills the widgets from the listed camera and the run's found address and network. It also keeps
 * those values, and OnOk checks against them: the camera as the base of each check, the network
 * for its two name servers. So SetCamera must come before exec. OnOk checks the entries with the
 * shared network-dialog steps and asks for confirmation. Only then does it overwrite the address,
 * network, password and name members that the accessors return after accept.
 */
#include "app/netsetup/cauto_edit_dlg.h"

#include <array>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "frontend/network_dialog_steps.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

// Enforced only by the password field's setMaxLength, so longer text can't be typed into it.
constexpr int kMaxPassword = 64;

}  // namespace

CAutoEditDlg::CAutoEditDlg(const CLangIni& lang, IPrompter& prompter, QWidget* parent)
    : CKeySafeDlg(parent), lang_(lang), prompter_(prompter) {
    setObjectName("autoEdit");
    setWindowTitle(Text("Title"));

    mac_ = new QLineEdit(this);
    mac_->setObjectName("mac");
    mac_->setReadOnly(true);
    nameOption_ = new QCheckBox(Text("ServerName"), this);
    nameOption_->setObjectName("serverNameOption");
    name_ = new QLineEdit(this);
    name_->setObjectName("serverName");
    // The name field follows the box: unchecking it greys the field out, though OnOk still reads
    // and checks its text.
    connect(nameOption_, &QCheckBox::toggled, name_, &QWidget::setEnabled);
    auto* top = new QFormLayout;
    top->addRow(Text("Mac"), mac_);
    top->addRow(nameOption_, name_);

    auto* addresses = new QGroupBox(Text("IpBox"), this);
    auto* addressForm = new QFormLayout(addresses);
    const QRegularExpression dotted(R"(^\s*\d{1,3}(\.\d{1,3}){3}\s*$)");
    const char* keys[3] = {"IpAddr", "Netmask", "Gateway"};
    const char* names[3] = {"ipAddress", "netmask", "gateway"};
    for (int i = 0; i < 3; ++i) {
        fields_[i] = new QLineEdit(addresses);
        fields_[i]->setObjectName(names[i]);
        fields_[i]->setValidator(new QRegularExpressionValidator(dotted, fields_[i]));
        addressForm->addRow(Text(keys[i]), fields_[i]);
    }

    auto* auth = new QGroupBox(Text("Auth"), this);
    auto* authForm = new QFormLayout(auth);
    passwordEdit_ = new QLineEdit(auth);
    passwordEdit_->setObjectName("password");
    passwordEdit_->setMaxLength(kMaxPassword);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    authForm->addRow(Text("RootPwd"), passwordEdit_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Text("Apply"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    // Neither button becomes the default when focused.
    ok->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(Text("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CAutoEditDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(addresses);
    layout->addWidget(auth);
    layout->addWidget(buttons);
}

QString CAutoEditDlg::Text(const char* key) const {
    return Q(lang_.GetText("AutoEditDlg", key));
}

void CAutoEditDlg::SetCamera(const ServerInfo& camera, const std::string& macText, uint32_t address,
                             const AssignedNetwork& network, const std::string& password) {
    camera_ = camera;
    address_ = address;
    network_ = network;
    mac_->setText(Q(macText));
    // Checked on every SetCamera, so the listed name goes out unless the installer unchecks the
    // box.
    nameOption_->setChecked(true);
    name_->setEnabled(true);
    name_->setText(Q(FieldText(camera.serverName)));
    // The first field gets the run's found address, not the camera's current one; mask and gateway
    // come from the run's network.
    const uint32_t values[3] = {address, network.netmask, network.gateway};
    for (int i = 0; i < 3; ++i) {
        fields_[i]->setText(Q(Ipv4ToText(values[i])));
    }
    passwordEdit_->setText(Q(password));
}

void CAutoEditDlg::OnOk() {
    NetworkEntries entries;
    // The name is checked even when it is not to be sent.
    entries.serverName = name_->text().toStdString();
    entries.password = passwordEdit_->text().toStdString();
    // Five texts in the order IP, mask, gateway, DNS 1, DNS 2; the last two come from the run's
    // network, as they have no fields.
    const std::array<std::string, 5> texts = {
        fields_[0]->text().toStdString(), fields_[1]->text().toStdString(),
        fields_[2]->text().toStdString(), Ipv4ToText(network_.dns1), Ipv4ToText(network_.dns2)};
    // The name and login come before the addresses are read: as a DHCP entry
    // they pass through those checks alone.
    NetworkEntries nameAndLogin = entries;
    nameAndLogin.ipType = 1;
    ServerInfo checked = camera_;
    NetworkRefusal refusal = ApplyNetworkEntries(nameAndLogin, checked);
    if (refusal == NetworkRefusal::None) {
        refusal = ReadAddressTexts(texts, entries);
    }
    if (refusal == NetworkRefusal::None) {
        // Resets to the listed camera so the full check does not start from what the DHCP pass
        // wrote.
        checked = camera_;
        refusal = ApplyNetworkEntries(entries, checked);
    }
    if (refusal != NetworkRefusal::None) {
        ShowNetworkRefusal(refusal, lang_, prompter_);
        return;
    }
    if (!ConfirmNetworkChange(lang_, prompter_)) {
        return;
    }
    // Members change only after both checks and the confirmation pass; a refusal or a declined
    // question leaves them as before and the dialog open.
    address_ = entries.ipAddress;
    network_.netmask = entries.netmask;
    network_.gateway = entries.gateway;
    password_ = entries.password;
    // Cleared first, so an OK with the box unchecked leaves no name even if the name was set
    // before.
    serverName_.reset();
    if (nameOption_->isChecked()) {
        serverName_ = entries.serverName;
    }
    accept();
}

}  // namespace vistrel
