#include "app/netsetup/cnetwork_addr_select_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "platform/network_adapters.h"

namespace vistrel {

CNetworkAddrSelectDlg::CNetworkAddrSelectDlg(const CLangIni& lang, std::vector<LocalSubnet> choices,
                                             QWidget* parent)
    : CConsistenceDlg(parent), choices_(std::move(choices)) {
    setObjectName("networkAddrSelect");
    setWindowTitle(Q(lang.GetText("NetworkSelect", "Title")));

    list_ = new QListWidget(this);
    list_->setObjectName("networks");
    for (const LocalSubnet& choice : choices_) {
        list_->addItem(Q(Ipv4ToText(choice.address & choice.netmask)));
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(Q(lang.GetText("NetworkSelect", "OK")), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    QPushButton* cancel = buttons->addButton(Q(lang.GetText("NetworkSelect", "Cancel")),
                                             QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, &CNetworkAddrSelectDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(lang.GetText("NetworkSelect", "SelectNetwork")), this));
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

void CNetworkAddrSelectDlg::OnOk() {
    const int row = list_->currentRow();
    // A list can have a current row with nothing selected, so both are checked. In that case OK
    // does nothing and the dialog stays open.
    if (row < 0 || !list_->currentItem()->isSelected()) {
        return;
    }
    // The row indexes choices_ directly because the list was filled from choices_ in the same
    // order.
    chosen_ = choices_[static_cast<size_t>(row)];
    accept();
}

}  // namespace vistrel
