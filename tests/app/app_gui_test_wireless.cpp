// The wireless and host-AP dialogs on the offscreen platform, and a wireless
// change sent from the main window to a simulated camera in the lab.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>

#include <future>

#include "app/netsetup/chost_ap_network_dlg.h"
#include "app/netsetup/cwireless_dlg.h"
#include "app/netsetup/setup_ip_controller.h"
#include "frontend/lang_ini.h"
#include "gui_fixture.h"

namespace vistrel {
namespace {

// The wirelessConfig value the fixture gives a wireless camera, and the base that WepCamera adds
// its encryption field to.
constexpr uint32_t kHasWireless = 1;

class WirelessDialogs : public ::testing::Test {
  protected:
    // The messages are compared through lang.GetText, so the English strings must load or every
    // test here fails.
    void SetUp() override {
        lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
        ASSERT_TRUE(lang.Load());
        // With kind 'J' the wireless frame is enabled; a 'K' camera with webMode 4 shuts it, as
        // the WebServerCamerasKeepTheWirelessFrameShut test shows.
        camera.packet.hdr.kind = 'J';
        camera.packet.info.wirelessConfig = kHasWireless;
        camera.packet.info.httpPort = 80;
        inet_pton(AF_INET, "10.20.0.2", &camera.packet.info.ipAddress);
        inet_pton(AF_INET, "255.255.0.0", &camera.packet.info.netmask);
        inet_pton(AF_INET, "10.20.0.1", &camera.packet.info.gateway);
    }

    // A wireless camera on open system with WEP.
    KdspPacket WepCamera() const {
        // This copies the fixture packet and changes only the Enc field of wirelessConfig.
        KdspPacket row = camera.packet;
        row.info.wirelessConfig = WithWirelessField(kHasWireless, WirelessField::Enc,
                                                    static_cast<uint32_t>(WirelessEnc::Wep));
        return row;
    }

    // Find uses EXPECT rather than ASSERT because a gtest fatal assertion cannot be used in a
    // function that returns a value. The failure reports the widget name, and the result can still
    // be null.
    template <typename Widget>
    static Widget* Find(const QWidget& dialog, const char* name) {
        auto* widget = dialog.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The click goes to the centre of the row in the viewport, so the dialog's own click handling
    // runs instead of the selection being set directly.
    static void ClickRow(QTreeWidget* list, int row) {
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    CLangIni lang;
    RecordingPrompter prompter;
    DeviceRow camera{};
};

TEST_F(WirelessDialogs, OpensWithAPTypeAndKeepsItOnOk) {
    CWirelessDlg dialog(lang, prompter);
    KdspPacket row = camera.packet;
    // The dialog opens this ipType value with DHCP checked and "withAp" checked, and OnSet leaves
    // the value unchanged.
    row.info.ipType = 17;
    dialog.SetCamera(row, "0A1B2C000002", SaveOption::NotSaving);
    EXPECT_TRUE(Find<QRadioButton>(dialog, "dhcp")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(dialog, "withAp")->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(dialog, "adminId")->isEnabled());
    // DHCP leaves only the name servers to type.
    EXPECT_FALSE(Find<QLineEdit>(dialog, "ipAddress")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(dialog, "dns1")->isEnabled());
    SaveArtifact(&dialog, "wireless-dialog.png");

    // A password is needed for OnSet to get past its checks and accept the dialog.
    Find<QLineEdit>(dialog, "password")->setText("admin");
    dialog.OnSet();
    // On failure, the last prompt is printed to show why OnSet refused.
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << prompter.shown.back();
    EXPECT_EQ(dialog.Image().ipType, 17);
    EXPECT_EQ(dialog.Save(), SaveOption::NotSaving);
    EXPECT_EQ(prompter.shown.back(), lang.GetText("Message", "NetworkChgConfirm"));
}

TEST_F(WirelessDialogs, WpaAuthenticationLeavesWepForTkip) {
    CWirelessDlg dialog(lang, prompter);
    dialog.SetCamera(WepCamera(), "0A1B2C000002", SaveOption::SaveConfiguration);
    auto* key1 = Find<QLineEdit>(dialog, "key1");
    auto* psk = Find<QLineEdit>(dialog, "psk");
    EXPECT_TRUE(Find<QRadioButton>(dialog, "encWEP")->isChecked());
    EXPECT_TRUE(key1->isEnabled());
    EXPECT_FALSE(psk->isEnabled());

    auto* auth = Find<QComboBox>(dialog, "auth");
    // setCurrentIndex does not emit activated, which in Qt comes only from user interaction, so
    // the signal is emitted by hand to run the dialog's handler.
    auth->setCurrentIndex(static_cast<int>(WirelessAuth::Wpa2Psk));
    emit auth->activated(auth->currentIndex());
    EXPECT_TRUE(Find<QRadioButton>(dialog, "encTKIP")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(dialog, "encWEP")->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>(dialog, "encWEP")->isChecked());
    EXPECT_FALSE(key1->isEnabled());
    EXPECT_FALSE(Find<QComboBox>(dialog, "keyLength")->isEnabled());
    EXPECT_TRUE(psk->isEnabled());

    // A key too long for 64-bit HEX is refused, whatever the encryption.
    key1->setText("0123456789A");
    Find<QLineEdit>(dialog, "password")->setText("admin");
    Find<QLineEdit>(dialog, "essid")->setText("Office");
    dialog.OnSet();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(prompter.shown.back(), lang.GetText("WireLessDlg", "WrongKey"));
    EXPECT_EQ(prompter.captions.back(), lang.GetText("Message", "Error"));
}

TEST_F(WirelessDialogs, WebServerCamerasKeepTheWirelessFrameShut) {
    CWirelessDlg dialog(lang, prompter);
    KdspPacket row = camera.packet;
    row.hdr.kind = 'K';
    row.info.webMode = 4;
    dialog.SetCamera(row, "0A1B2C000002", SaveOption::SaveConfiguration);
    EXPECT_FALSE(Find<QWidget>(dialog, "wirelessFrame")->isEnabled());
    // Calling SetCamera again with a 'J' camera opens the frame again, so each call recomputes the
    // frame's state.
    dialog.SetCamera(camera.packet, "0A1B2C000002", SaveOption::SaveConfiguration);
    EXPECT_TRUE(Find<QWidget>(dialog, "wirelessFrame")->isEnabled());
}

TEST_F(WirelessDialogs, ScanHoldsTheDialogOpenThenListsRowsToPick) {
    CWirelessDlg dialog(lang, prompter);
    dialog.SetCamera(WepCamera(), "0A1B2C000002", SaveOption::SaveConfiguration);
    // The promise holds the scan open until the test calls set_value. A shared_future is used
    // because the copied lambda needs a copyable capture, and a std::future can only be moved.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    dialog.scan = [answered](const ServerInfo&, const CancelToken&) {
        answered.wait();
        return ApScanResult{ApScanOutcome::kListed,
                            ParseScanList("Office,2,WPA2PSK,AES\nLobby,3\nBad,7,open,none\n")};
    };
    dialog.show();
    auto* list = Find<QTreeWidget>(dialog, "apList");
    Find<QPushButton>(dialog, "scanAp")->click();
    ASSERT_TRUE(dialog.Scanning());
    // While a scan runs, the list holds only the placeholder row "Searching...", and Scan, OK and
    // Cancel are disabled.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Searching...");
    for (const char* button : {"scanAp", "ok", "cancel"}) {
        EXPECT_FALSE(Find<QPushButton>(dialog, button)->isEnabled()) << button;
    }
    // Neither the close box nor Escape ends the dialog under a scan.
    dialog.close();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());

    answer.set_value();
    // The scan ends on its own within five seconds of the answer being released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Scanning(); }, 5000));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "unknown");
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(Find<QPushButton>(dialog, "ok")->isEnabled());

    // A row without a record picks nothing.
    auto* essid = Find<QLineEdit>(dialog, "essid");
    const QString before = essid->text();
    // Clicking the "Lobby" row leaves the ESSID field and the WEP choice as they were.
    ClickRow(list, 1);
    EXPECT_EQ(essid->text(), before);
    EXPECT_TRUE(Find<QRadioButton>(dialog, "encWEP")->isChecked());

    // Picking the "Office" row copies its ESSID, its WPA2PSK authentication and its AES encryption
    // into the form, and enables the PSK field.
    ClickRow(list, 0);
    EXPECT_EQ(essid->text(), "Office");
    EXPECT_EQ(Find<QComboBox>(dialog, "auth")->currentIndex(),
              static_cast<int>(WirelessAuth::Wpa2Psk));
    EXPECT_TRUE(Find<QRadioButton>(dialog, "encAES")->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(dialog, "psk")->isEnabled());

    // Once the scan is over, closing the dialog is honoured.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(WirelessDialogs, HostApSettingChecksItsPassword) {
    CHostApNetworkDlg dialog(lang, prompter);
    ServerInfo info = camera.packet.info;
    info.hostApMark = 'A';
    dialog.SetCamera(info, "0A1B2C000002", SaveOption::SaveConfiguration);
    // The host-AP dialog has no admin ID field; only the camera password is entered.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("adminId"), nullptr);
    auto* setting = Find<QCheckBox>(dialog, "hostApSetting");
    auto* password = Find<QLineEdit>(dialog, "apPassword");
    // The AP password field stays disabled until the host AP setting is checked.
    EXPECT_FALSE(password->isEnabled());
    EXPECT_EQ(Find<QComboBox>(dialog, "apAuth")->currentText(), "WPA2PSK");
    setting->click();
    EXPECT_TRUE(password->isEnabled());
    SaveArtifact(&dialog, "host-ap-dialog.png");

    Find<QLineEdit>(dialog, "password")->setText("admin");
    Find<QLineEdit>(dialog, "apEssid")->setText("CamAP");
    // A six-character AP key is refused with HostAPKeyIncorrect even though the confirmation
    // matches; the seven-character key below is accepted.
    password->setText("abcdef");
    Find<QLineEdit>(dialog, "apConfirmation")->setText("abcdef");
    dialog.OnSet();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(prompter.shown.back(), lang.GetText("HostApNetworkDlg", "HostAPKeyIncorrect"));

    password->setText("abcdefg");
    Find<QLineEdit>(dialog, "apConfirmation")->setText("abcdefg");
    dialog.OnSet();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << prompter.shown.back();
    // On acceptance, the image carries the AP key and ESSID as typed, and Auth reads 3.
    EXPECT_EQ(FieldText(dialog.Image().wpaKey), "abcdefg");
    EXPECT_EQ(FieldText(dialog.Image().essid), "CamAP");
    EXPECT_EQ(ReadWirelessField(dialog.Image().wirelessConfig, WirelessField::Auth), 3u);
}

TEST_F(MainWindowLab, SetupProductIpSendsAWirelessChangeByKdsp) {
    Search();
    const char* mac = "0A1B2C000002";
    Select({DisplayRowOf(mac)});
    bool accepted = false;
    // The hook stands in for running the dialog modally: it fills the form, runs OnSet, and
    // returns the result as the dialog's exit code.
    window->SetupIp().execWirelessDialog = [&accepted](CWirelessDlg& dialog) {
        dialog.findChild<QLineEdit*>("password")->setText("admin");
        dialog.findChild<QLineEdit*>("netmask")->setText("255.255.0.0");
        dialog.findChild<QLineEdit*>("gateway")->setText("10.20.0.1");
        auto* auth = dialog.findChild<QComboBox*>("auth");
        auth->setCurrentIndex(static_cast<int>(WirelessAuth::Wpa2Psk));
        emit auth->activated(auth->currentIndex());
        dialog.findChild<QRadioButton*>("encAES")->click();
        dialog.findChild<QLineEdit*>("psk")->setText("long-secret");
        dialog.findChild<QLineEdit*>("essid")->setText("Office");
        dialog.OnSet();
        accepted = dialog.result() == QDialog::Accepted;
        return dialog.result();
    };
    // The spy is attached before OnSetupIp so it cannot miss a searchFinished signal raised by the
    // change.
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(accepted) << (prompter.shown.empty() ? "" : prompter.shown.back());
    // searchFinished, awaited for up to 15 seconds, marks the end of the work that follows the
    // change. Only after it are the simulated camera's fields read.
    ASSERT_TRUE(finished.wait(15000));
    const auto changed = responder->Camera(1);
    ASSERT_TRUE(changed);
    const ServerInfo& info = changed->info;
    EXPECT_EQ(ReadWirelessField(info.wirelessConfig, WirelessField::Auth),
              static_cast<uint32_t>(WirelessAuth::Wpa2Psk));
    EXPECT_EQ(ReadWirelessField(info.wirelessConfig, WirelessField::Enc),
              static_cast<uint32_t>(WirelessEnc::Aes));
    EXPECT_EQ(FieldText(info.essid), "Office");
    EXPECT_EQ(FieldText(info.wpaKey), "long-secret");
    // The password typed in the dialog is remembered by the setup controller after the change is
    // sent.
    EXPECT_EQ(window->SetupIp().RememberedPassword(), "admin");
}

}  // namespace
}  // namespace vistrel
