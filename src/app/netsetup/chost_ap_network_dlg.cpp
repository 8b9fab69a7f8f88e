/*
 * Builds the host-AP setup dialog: a shared address pane on the left, a frame for the camera's own
 * access point on the right, and Apply and Cancel below. SetCamera must run before the dialog is
 * shown. It copies the listed record into both camera_ and image_, gets the starting state from
 * OpenHostApDialog and fills both columns from it. Apply first has the pane read its entries into
 * entries_. It then hands ConfirmedNetworkChange a lambda that applies the access-point controls
 * to the edited record. A confirmed record replaces image_ and the dialog is accepted.
 */
#include "app/netsetup/chost_ap_network_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/netsetup/cwireless_dlg.h"
#include "frontend/network_dialog_steps.h"

namespace vistrel {

namespace {

constexpr const char* kCommonSection = "WireLessDlg";
constexpr const char* kSection = "HostApNetworkDlg";
// List positions of the access point's authentication.
constexpr int kOpenEntry = 0;
// SetCamera and ReadState translate between these indexes and HostApAuth, so reordering the items
// added to auth_ would swap their meaning.
constexpr int kWpa2PskEntry = 1;

}  // namespace

CHostApNetworkDlg::CHostApNetworkDlg(const CLangIni& lang, IPrompter& prompter, QWidget* parent)
    : CKeySafeDlg(parent), lang_(lang), prompter_(prompter) {
    setObjectName("hostApNetworkDlg");
    setWindowTitle(Text("Title"));
    // false builds the pane without an admin ID line, so ReadEntries stores an empty admin ID and
    // AdminId() returns it.
    pane_ = new CWirelessCommonPane(lang, false, this);

    auto* frame = new QGroupBox(this);
    hostApSetting_ = new QCheckBox(Text("HostApSetting"), frame);
    hostApSetting_->setObjectName("hostApSetting");
    essid_ = new QLineEdit(frame);
    essid_->setObjectName("apEssid");
    apPassword_ = new QLineEdit(frame);
    apPassword_->setObjectName("apPassword");
    apPassword_->setEchoMode(QLineEdit::Password);
    confirmation_ = new QLineEdit(frame);
    confirmation_->setObjectName("apConfirmation");
    confirmation_->setEchoMode(QLineEdit::Password);
    auth_ = new QComboBox(frame);
    auth_->setObjectName("apAuth");
    auth_->addItems({"Open system", "WPA2PSK"});
    auto* form = new QFormLayout(frame);
    form->addRow(hostApSetting_);
    form->addRow("ESSID", essid_);
    form->addRow(Text("ApPassword"), apPassword_);
    form->addRow(Text("ConfirmPassword"), confirmation_);
    form->addRow(Q(lang_.GetText(kCommonSection, "AuthMode")), auth_);
    // clicked is emitted only by user clicks, not by setChecked, which is why SetCamera calls
    // ApplyHostApEnabling itself.
    connect(hostApSetting_, &QCheckBox::clicked, this, &CHostApNetworkDlg::ApplyHostApEnabling);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(Q(lang_.GetText(kCommonSection, "Apply")), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(Q(lang_.GetText(kCommonSection, "Cancel")),
                                             QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    // Apply goes to OnSet rather than accept, so the dialog closes only after a confirmed change.
    connect(ok, &QPushButton::clicked, this, &CHostApNetworkDlg::OnSet);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* columns = new QHBoxLayout;
    columns->addWidget(pane_);
    columns->addWidget(frame);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);
}

QString CHostApNetworkDlg::Text(const char* key) const {
    return Q(lang_.GetText(kSection, key));
}

SaveOption CHostApNetworkDlg::Save() const {
    return pane_->Save();
}

void CHostApNetworkDlg::SetCamera(const ServerInfo& camera, const std::string& macText,
                                  SaveOption save) {
    camera_ = camera;
    image_ = camera;
    // The pane's IP type choice and every access-point control start from this state rather than
    // from the raw record.
    const HostApDialogState state = OpenHostApDialog(camera);
    pane_->SetCamera(camera, macText, save, state.ipType);
    hostApSetting_->setChecked(state.hostApSetting);
    essid_->setText(Q(state.essid));
    apPassword_->setText(Q(state.password));
    confirmation_->setText(Q(state.confirmation));
    // Any authentication other than Wpa2Psk is shown as the open entry.
    auth_->setCurrentIndex(state.auth == HostApAuth::Wpa2Psk ? kWpa2PskEntry : kOpenEntry);
    // Brings the enabled state of the access-point edits in line with the box just checked or
    // cleared.
    ApplyHostApEnabling();
}

void CHostApNetworkDlg::ApplyHostApEnabling() {
    const bool on = hostApSetting_->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{essid_, apPassword_, confirmation_, auth_}) {
        control->setEnabled(on);
    }
}

HostApDialogState CHostApNetworkDlg::ReadState() const {
    HostApDialogState state;
    state.ipType = pane_->IpTypeChoice();
    state.hostApSetting = hostApSetting_->isChecked();
    // Any index other than kWpa2PskEntry, including -1 for no current item, reads back as Open.
    state.auth = auth_->currentIndex() == kWpa2PskEntry ? HostApAuth::Wpa2Psk : HostApAuth::Open;
    state.essid = essid_->text().toStdString();
    state.password = apPassword_->text().toStdString();
    state.confirmation = confirmation_->text().toStdString();
    return state;
}

void CHostApNetworkDlg::OnSet() {
    // Reset on every attempt so nothing typed into a refused earlier attempt carries into this
    // one.
    entries_ = NetworkEntries{};
    entries_.dialog = SetupDialog::HostAp;
    // An address text the pane cannot read stops here with its message, before any confirmation is
    // asked.
    if (const NetworkRefusal unreadable = pane_->ReadEntries(entries_);
        unreadable != NetworkRefusal::None) {
        ShowNetworkRefusal(unreadable, lang_, prompter_);
        return;
    }
    // The lambda is handed over, not called here; ConfirmedNetworkChange decides whether and when
    // to apply the access-point state to the record it edits.
    const auto hostApPart = [this](ServerInfo& edited) {
        return ApplyHostApEntries(ReadState(), edited);
    };
    // An empty result leaves image_ unchanged and the dialog open.
    if (auto change = ConfirmedNetworkChange(camera_, entries_, hostApPart, lang_, prompter_)) {
        image_ = *change;
        accept();
    }
}

}  // namespace vistrel
