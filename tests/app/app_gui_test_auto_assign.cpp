// Automatic assignment in the window: the network choice and the generation I
// dialog on the offscreen platform.

#include <arpa/inet.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/cauto_edit_dlg.h"
#include "app/cnetwork_addr_select_dlg.h"
#include "app/core/lang_ini.h"
#include "app/core/refusal_text.h"
#include "gui_fixture.h"

namespace vistrel {
namespace {

uint32_t Address(const char* text) {
    uint32_t address = 0;
    inet_pton(AF_INET, text, &address);
    return address;
}

template <typename Widget>
Widget* Find(const QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class AutoAssignDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
        ASSERT_TRUE(lang.Load());
        camera.ipAddress = Address("10.20.0.2");
        camera.netmask = Address("255.255.0.0");
        SetFieldText(camera.serverName, "lobby");
    }

    // The edit dialog as a run opens it: 10.20.255.254 found, gateway 10.20.0.1.
    void Open(CAutoEditDlg& dialog) const {
        dialog.SetCamera(camera, "0A1B2C000001", Address("10.20.255.254"),
                         {Address("255.255.0.0"), Address("10.20.0.1"), Address("10.20.0.53"), 0},
                         "admin");
    }

    CLangIni lang;
    RecordingPrompter prompter;
    ServerInfo camera{};
};

TEST_F(AutoAssignDialogs, NetworkChoiceShowsEachNetworkIdAndNeedsALine) {
    CNetworkAddrSelectDlg dialog(lang, {{Address("192.168.1.20"), Address("255.255.255.0"), "eth0"},
                                        {Address("10.20.0.9"), Address("255.255.0.0"), "eth1"}});
    EXPECT_EQ(dialog.windowTitle(), "Network Selection");
    auto* list = Find<QListWidget>(dialog, "networks");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "192.168.1.0");
    EXPECT_EQ(list->item(1)->text(), "10.20.0.0");

    dialog.show();
    Find<QPushButton>(dialog, "ok")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Chosen());

    list->setCurrentRow(1);
    Find<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->address, Address("10.20.0.9"));
    EXPECT_EQ(dialog.Chosen()->adapter, "eth1");
}

TEST_F(AutoAssignDialogs, EditDialogOpensPrefilledAndHandsBackTheEntries) {
    CAutoEditDlg dialog(lang, prompter);
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Automatic IP Assignment");
    EXPECT_EQ(Find<QLineEdit>(dialog, "ipAddress")->text(), "10.20.255.254");
    EXPECT_EQ(Find<QLineEdit>(dialog, "netmask")->text(), "255.255.0.0");
    EXPECT_EQ(Find<QLineEdit>(dialog, "gateway")->text(), "10.20.0.1");
    EXPECT_EQ(Find<QLineEdit>(dialog, "serverName")->text(), "lobby");
    EXPECT_TRUE(Find<QCheckBox>(dialog, "serverNameOption")->isChecked());

    Find<QLineEdit>(dialog, "ipAddress")->setText("10.20.7.7");
    Find<QLineEdit>(dialog, "serverName")->setText("hall");
    Find<QPushButton>(dialog, "ok")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Address(), Address("10.20.7.7"));
    EXPECT_EQ(dialog.Network().gateway, Address("10.20.0.1"));
    EXPECT_EQ(dialog.Network().dns1, Address("10.20.0.53"));  // sent though not shown
    EXPECT_EQ(dialog.Password(), "admin");
    EXPECT_EQ(dialog.ServerName(), "hall");
}

TEST_F(AutoAssignDialogs, EditDialogUncheckedNameIsNotSent) {
    CAutoEditDlg dialog(lang, prompter);
    Open(dialog);
    Find<QCheckBox>(dialog, "serverNameOption")->click();
    EXPECT_FALSE(Find<QLineEdit>(dialog, "serverName")->isEnabled());
    Find<QPushButton>(dialog, "ok")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.ServerName());
}

TEST_F(AutoAssignDialogs, EditDialogRefusesInOrderAndStaysOpen) {
    const struct {
        const char* name;
        const char* password;
        const char* address;
        const char* gateway;
        bool nameSent;
        const char* shown;
    } cases[] = {
        // A name too long is refused even when it would not be sent.
        {"abcdefghijklmnopqrstuv", "", "10.20.0.0", "10.30.0.1", false,
         "Enter no more than 21 characters."},
        {"a;b", "", "10.20.0.0", "10.30.0.1", true, nullptr},
        {"hall", "", "10.20.0.0", "10.30.0.1", true, nullptr},
        {"hall", "admin", "10.20.0.0", "10.30.0.1", true, nullptr},
        {"hall", "admin", "10.20.0.5", "10.30.0.1", true, nullptr},
    };
    std::vector<std::string> messages;
    for (const auto& refused : cases) {
        CAutoEditDlg dialog(lang, prompter);
        Open(dialog);
        dialog.show();
        Find<QLineEdit>(dialog, "serverName")->setText(refused.name);
        if (!refused.nameSent) {
            Find<QCheckBox>(dialog, "serverNameOption")->click();
        }
        Find<QLineEdit>(dialog, "password")->setText(refused.password);
        Find<QLineEdit>(dialog, "ipAddress")->setText(refused.address);
        Find<QLineEdit>(dialog, "gateway")->setText(refused.gateway);
        prompter.shown.clear();
        Find<QPushButton>(dialog, "ok")->click();
        EXPECT_TRUE(dialog.isVisible()) << refused.name << " " << refused.address;
        ASSERT_EQ(prompter.shown.size(), 1u) << refused.name << " " << refused.address;
        if (refused.shown) {
            EXPECT_EQ(prompter.shown[0], refused.shown);
        }
        messages.push_back(prompter.shown[0]);
    }
    // Each case gets past the checks before it: every message differs.
    for (size_t i = 1; i < messages.size(); ++i) {
        EXPECT_NE(messages[i], messages[i - 1]) << i;
    }
    EXPECT_EQ(messages[1], NetworkRefusalText(NetworkRefusal::CheckServerName, lang));
    EXPECT_EQ(messages[2], NetworkRefusalText(NetworkRefusal::AuthKeyInvalid, lang));
    EXPECT_EQ(messages[3], NetworkRefusalText(NetworkRefusal::InvalidIpAddr, lang));
}

TEST_F(AutoAssignDialogs, EditDialogAnsweredNoStaysOpen) {
    CAutoEditDlg dialog(lang, prompter);
    Open(dialog);
    dialog.show();
    prompter.answer = false;
    Find<QPushButton>(dialog, "ok")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(prompter.shown,
              std::vector<std::string>{lang.GetText("Message", "NetworkChgConfirm")});
}

}  // namespace
}  // namespace vistrel
