// The multi-camera network dialog: its grid, Apply to all from a chosen row,
// the IP type choice, the editors' bounds, and Save && Close with its
// refusals and confirmation; then "Setup Product IP" on several simulated
// cameras in the lab, sent off the UI thread and ended by one summary; on the
// offscreen platform.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>

#include "app/common/qt_text.h"
#include "app/grid/cmy_edit.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/main/csearch_dlg.h"
#include "app/netsetup/cnetwork_multi_dlg.h"
#include "app/netsetup/setup_ip_controller.h"
#include "batch_dialog_fixture.h"
#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "gui_fixture.h"
#include "netsetup/multi_setup.h"
#include "platform/network_adapters.h"

namespace vistrel {
namespace {

using test::BatchDialogTest;

// Yields the address in network byte order, the form ServerInfo fields are compared in; the text
// must be a valid address.
uint32_t Address(const char* text) {
    return *ParseIpv4(text);
}

class NetworkMultiDlg : public BatchDialogTest {
  protected:
    // Static cameras named Cam on 192.168.1.0/24, the first at .10, the
    // others at .101 upwards.
    static std::vector<DeviceRow> Cameras(int count) {
        // Worked example: i = 0 gives .10, i = 1 gives ntohl(.100) + 1 = .101, and i = 2 gives
        // .102; the byte swaps make the addition act on the host part.
        std::vector<DeviceRow> rows = IdleRows(count);
        for (int i = 0; i < count; ++i) {
            ServerInfo& info = rows[static_cast<size_t>(i)].packet.info;
            SetFieldText(info.serverName, "Cam");
            // Type 0 is shown as "Static" in the grid; 1 is shown as "DHCP".
            info.ipType = 0;
            info.ipAddress = i == 0 ? Address("192.168.1.10")
                                    : htonl(ntohl(Address("192.168.1.100")) + uint32_t(i));
            info.netmask = Address("255.255.255.0");
            info.gateway = Address("192.168.1.1");
            info.replyMark = '3';
        }
        return rows;
    }

    // Texts of one column, top row first, so whole columns compare against one QStringList.
    static QStringList Column(const CNetworkMultiDlg& dialog, int column) {
        QStringList cells;
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            cells.push_back(dialog.Grid()->GetItemText(row, column));
        }
        return cells;
    }
    // Reads the model's enabled flag for the cell, not the view's.
    static bool Enabled(const CNetworkMultiDlg& dialog, int row, int column) {
        return dialog.Grid()->Model()->CellAt(row, column)->enabled;
    }
    static void Click(CNetworkMultiDlg& dialog, const char* button) {
        dialog.findChild<QPushButton*>(button)->click();
    }
    // These three boxes choose what Apply to all copies besides the fields it always copies.
    static void SetOptions(CNetworkMultiDlg& dialog, bool ip, bool name, bool password) {
        dialog.findChild<QCheckBox*>("optionIpAddress")->setChecked(ip);
        dialog.findChild<QCheckBox*>("optionServerName")->setChecked(name);
        dialog.findChild<QCheckBox*>("optionPassword")->setChecked(password);
    }
    // The editor of the IP type cell must be a combo box; the popup is hidden so choosing and
    // Return commit the change without a user.
    static void Choose(CNetworkMultiDlg& dialog, int row, const QString& text) {
        ASSERT_TRUE(dialog.Grid()->EditCell(row, kColIpType));
        auto* combo = qobject_cast<QComboBox*>(dialog.Grid()->GetEditControl());
        ASSERT_NE(combo, nullptr);
        combo->hidePopup();
        combo->setCurrentIndex(combo->findText(text));
        QTest::keyClick(combo, Qt::Key_Return);
    }
    // Fills every row's password so the password check does not refuse before the case's own
    // fault.
    void TypePasswords(CNetworkMultiDlg& dialog, const QString& password) {
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            Type(dialog, row, kColPassword, password);
        }
    }
    // Expected messages come from the English language file, so wording changes there do not break
    // the tests.
    std::string Text(const char* section, const char* key) {
        return test::EnglishTexts().GetText(section, key);
    }
};

TEST_F(NetworkMultiDlg, OpensWithTheCamerasColumnsShadingAndOptions) {
    std::vector<DeviceRow> rows = Cameras(2);
    // Row 1 set to DHCP, so its address cells must come up disabled while row 0's stay enabled.
    rows[1].packet.info.ipType = 1;
    rows[1].packet.info.httpPort = 8080;
    CNetworkMultiDlg dialog(Parts(), rows);
    Show(dialog);
    const struct {
        int column;
        const char* heading;
        int width;
    } columns[] = {
        {kColModel, "Model", 70},
        {kColMac, "MAC", 90},
        {kColServerName, "Server Name", 90},
        {kColIpType, "IP Type", 55},
        {kColIpAddress, "IP Address", 90},
        {kColNetmask, "Netmask", 90},
        {kColGateway, "Gateway", 90},
        {kColDns1, "DNS1", 90},
        {kColDns2, "DNS2", 90},
        {kColHttpPort, "HTTP Port", 65},
        {kColAdminId, "Admin ID", 70},
    };
    // The table lists the shown headings only; the count checks the whole grid.
    ASSERT_EQ(dialog.Grid()->Model()->columnCount(), static_cast<int>(kMultiColumnCount));
    for (const auto& c : columns) {
        EXPECT_EQ(dialog.Grid()
                      ->Model()
                      ->headerData(c.column, Qt::Horizontal, Qt::DisplayRole)
                      .toString(),
                  c.heading);
        EXPECT_EQ(dialog.Grid()->columnWidth(c.column), c.width) << c.heading;
    }
    // The doubled ampersand displays as one literal '&' and not as a mnemonic marker.
    EXPECT_EQ(dialog.findChild<QPushButton*>("saveClose")->text(), "Save && Close");
    EXPECT_EQ(dialog.Grid()->GetItemText(0, kColMac), Q(MacText(rows[0].packet.info)));
    EXPECT_EQ(Column(dialog, kColIpType), (QStringList{"Static", "DHCP"}));
    EXPECT_EQ(Column(dialog, kColHttpPort), (QStringList{"80", "8080"}));
    // Assumes the address columns from IP Address through DNS2 are contiguous.
    for (int column = kColIpAddress; column <= static_cast<int>(kColDns2); ++column) {
        EXPECT_TRUE(Enabled(dialog, 0, column));
        EXPECT_FALSE(Enabled(dialog, 1, column));
    }
    // The enabled static row is shaded and the disabled DHCP row is white.
    EXPECT_EQ(dialog.Grid()->Model()->CellAt(0, kColIpAddress)->backColour, QColor(220, 227, 229));
    EXPECT_EQ(dialog.Grid()->Model()->CellAt(1, kColIpAddress)->backColour, QColor(Qt::white));
    for (const char* option : {"optionIpAddress", "optionServerName", "optionPassword"}) {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>(option)->isChecked()) << option;
    }
}

// Worked numbers: in the first case the source is row 1 at .10 and becomes Cam1; rows 0, 2 and 3
// then take Cam2, Cam3 and Cam4 with .11, .12 and .13. In the second the source is row 0 at .253:
// row 1 gets .254, no later address is left, rows 2 and 3 keep their own .102 and .103, and the
// AllocIp message is shown.
TEST_F(NetworkMultiDlg, ApplyToAllNumbersNamesAndHandsOutAddressesFromTheSource) {
    const struct {
        const char* name;
        const char* sourceAddress;
        int source;
        QStringList names;
        QStringList addresses;
        bool allocIp;
    } cases[] = {
        {"second of four",
         "192.168.1.10",
         1,
         {"Cam2", "Cam1", "Cam3", "Cam4"},
         {"192.168.1.11", "192.168.1.10", "192.168.1.12", "192.168.1.13"},
         false},
        {"source near the top",
         "192.168.1.253",
         0,
         {"Cam1", "Cam2", "Cam3", "Cam4"},
         {"192.168.1.253", "192.168.1.254", "192.168.1.102", "192.168.1.103"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.shown.clear();
        std::vector<DeviceRow> rows = Cameras(4);
        // The source row's own address is replaced so the numbering starts from the case's chosen
        // value.
        rows[static_cast<size_t>(c.source)].packet.info.ipAddress = Address(c.sourceAddress);
        CNetworkMultiDlg dialog(Parts(), rows);
        Show(dialog);
        SelectRows(dialog, {c.source});
        Click(dialog, "applyToAll");
        EXPECT_EQ(Column(dialog, kColServerName), c.names);
        EXPECT_EQ(Column(dialog, kColIpAddress), c.addresses);
        // AllocIp is shown only when the addresses run out before the last row.
        EXPECT_EQ(prompter.shown, c.allocIp ? std::vector{Text("NetworkMultiDlg", "AllocIp")}
                                            : std::vector<std::string>{});
    }
}

TEST_F(NetworkMultiDlg, ApplyToAllFromADhcpRowDisablesAddressesAndAlwaysCopiesTheAdminId) {
    std::vector<DeviceRow> rows = Cameras(3);
    rows[0].packet.info.ipType = 1;
    rows[0].packet.info.httpPort = 8080;
    CNetworkMultiDlg dialog(Parts(), rows);
    Show(dialog);
    Type(dialog, 0, kColAdminId, "installer");
    Type(dialog, 0, kColPassword, "secret");
    // With only the IP option on, the IP type and HTTP port are copied, but the name and the
    // password are not; the admin ID is copied anyway.
    SetOptions(dialog, true, false, false);
    SelectRows(dialog, {0});
    Click(dialog, "applyToAll");
    EXPECT_EQ(Column(dialog, kColIpType), (QStringList{"DHCP", "DHCP", "DHCP"}));
    // Copying DHCP also disables the address cells of the rows it reached.
    EXPECT_FALSE(Enabled(dialog, 2, kColIpAddress));
    EXPECT_EQ(Column(dialog, kColHttpPort), (QStringList{"8080", "8080", "8080"}));
    EXPECT_EQ(Column(dialog, kColServerName), (QStringList{"Cam", "Cam", "Cam"}));
    EXPECT_EQ(Column(dialog, kColAdminId), (QStringList{"installer", "installer", "installer"}));
    EXPECT_EQ(Column(dialog, kColPassword), (QStringList{"secret", "", ""}));

    // Turning on only the password option now copies the password; six characters of "secret" show
    // as six stars.
    SetOptions(dialog, false, false, true);
    Click(dialog, "applyToAll");
    EXPECT_EQ(Column(dialog, kColPassword), (QStringList{"secret", "secret", "secret"}));
    EXPECT_EQ(Shown(dialog, 2, kColPassword), "******");
}

TEST_F(NetworkMultiDlg, ApplyToAllWithoutASelectionAsksForOne) {
    CNetworkMultiDlg dialog(Parts(), Cameras(2));
    Show(dialog);
    Click(dialog, "applyToAll");
    // Without a selection nothing is copied and the only result is the SelectAnItem message.
    EXPECT_EQ(prompter.shown, std::vector{Text("Message", "SelectAnItem")});
    EXPECT_EQ(Column(dialog, kColServerName), (QStringList{"Cam", "Cam"}));
}

TEST_F(NetworkMultiDlg, TheIpTypeChoiceSwitchesTheAddressCells) {
    CNetworkMultiDlg dialog(Parts(), Cameras(1));
    Show(dialog);
    Choose(dialog, 0, "DHCP");
    EXPECT_FALSE(Enabled(dialog, 0, kColGateway));
    // A DHCP row refuses to open an address editor at all, not just greys the cell.
    EXPECT_FALSE(dialog.Grid()->EditCell(0, kColIpAddress));
    Choose(dialog, 0, "Static");
    EXPECT_TRUE(Enabled(dialog, 0, kColGateway));
}

TEST_F(NetworkMultiDlg, EditorsStopAtTheLengthsTheSaveAccepts) {
    CNetworkMultiDlg dialog(Parts(), Cameras(1));
    Show(dialog);
    const std::pair<int, size_t> bounds[] = {{kColServerName, kMultiMaxServerName},
                                             {kColAdminId, kMultiMaxAdminId},
                                             {kColPassword, kMultiMaxPassword}};
    // For each editor, more characters are typed than its maximum length, and the text stops at
    // the bound; Escape drops the edit so the next column's editor starts clean.
    for (const auto& [column, bound] : bounds) {
        ASSERT_TRUE(dialog.Grid()->EditCell(0, column));
        auto* editor = qobject_cast<CMyEdit*>(dialog.Grid()->GetEditControl());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->maxLength(), static_cast<int>(bound)) << column;
        QTest::keyClicks(editor, QString(static_cast<int>(bound) + 3, 'x'));
        EXPECT_EQ(editor->text().size(), static_cast<qsizetype>(bound)) << column;
        QTest::keyClick(editor, Qt::Key_Escape);
    }
}

TEST_F(NetworkMultiDlg, ARefusalNamesItsRowAndKeepsTheDialogOpen) {
    const struct {
        const char* name;
        int row;
        int column;
        QString text;
        std::vector<std::string> messages;
        // Captions pair with messages by position.
        std::vector<std::string> captions;
    } cases[] = {
        {"forbidden name character",
         2,
         kColServerName,
         "A&B",
         {FormatText(Text("Message", "CheckServerName"), "21")},
         {"Error"}},
        {"host part zero",
         1,
         kColIpAddress,
         "192.168.1.0",
         {Text("NetworkMultiDlg", "IncorrectString")},
         {"Error"}},
        {"gateway in another network",
         1,
         kColGateway,
         "192.168.2.1",
         {Text("Message", "CheckNetwork")},
         {"Error"}},
        {"password character",
         1,
         kColPassword,
         "pass word",
         {Text("Message", "WrongPasswordCharacter"), Text("NetworkMultiDlg", "IncorrectString")},
         {"", "Error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.shown.clear();
        prompter.captions.clear();
        CNetworkMultiDlg dialog(Parts(), Cameras(3));
        Show(dialog);
        TypePasswords(dialog, "secret");
        // This one cell is the only fault in a grid that is otherwise valid.
        Type(dialog, c.row, c.column, c.text);
        Click(dialog, "saveClose");
        EXPECT_EQ(prompter.shown, c.messages);
        EXPECT_EQ(prompter.captions, c.captions);
        // The refused row becomes the selected one, and the dialog stays open for the correction.
        EXPECT_EQ(dialog.Grid()->FirstSelectedRow(), c.row);
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(NetworkMultiDlg, SaveAsksAndClosesWithTheChanges) {
    std::vector<DeviceRow> rows = Cameras(2);
    rows[1].packet.info.dns1 = Address("192.168.1.53");
    CNetworkMultiDlg dialog(Parts(), rows);
    Show(dialog);
    TypePasswords(dialog, "secret");
    Type(dialog, 0, kColAdminId, "admin");
    Type(dialog, 0, kColIpAddress, "192.168.1.20");
    Type(dialog, 1, kColServerName, "Hall");
    Type(dialog, 1, kColDns1, "0.0.0.0");

    // Answering No to the confirmation keeps the dialog open with nothing accepted.
    prompter.answer = false;
    Click(dialog, "saveClose");
    EXPECT_EQ(prompter.shown, std::vector{Text("Message", "NetworkChgConfirm")});
    EXPECT_EQ(prompter.captions, std::vector<std::string>{"Confirm"});
    EXPECT_TRUE(dialog.isVisible());

    prompter.answer = true;
    Click(dialog, "saveClose");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One change per row, in row order.
    const std::vector<NetworkChange> changes = dialog.Changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].image.ipAddress, Address("192.168.1.20"));
    EXPECT_EQ(changes[0].adminId, "admin");
    EXPECT_EQ(changes[0].password, "secret");
    EXPECT_EQ(FieldText(changes[1].image.serverName), "Hall");
    // The DNS cell reads 0.0.0.0: the camera keeps its server.
    EXPECT_EQ(changes[1].image.dns1, Address("192.168.1.53"));
}

// Fills the dialog as an installer would: for each MAC a new address, the
// password "admin" everywhere, then Save && Close, confirmed.
std::function<int(CNetworkMultiDlg&)> FillMultiDialog(std::map<QString, QString> addresses) {
    // The lambda stands in for the dialog's modal run and returns its result as that run would.
    return [addresses = std::move(addresses)](CNetworkMultiDlg& dialog) {
        dialog.show();
        // Each value is put in the cell's editor and committed with Return, the same path a typed
        // edit takes.
        auto type = [&](int row, int column, const QString& text) {
            EXPECT_TRUE(dialog.Grid()->EditCell(row, column));
            auto* editor = qobject_cast<CMyEdit*>(dialog.Grid()->GetEditControl());
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key_Return);
        };
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            type(row, kColPassword, "admin");
            // Looked up by the row's MAC because the dialog's row order need not match the order
            // of the map; at() throws if a row's MAC is missing.
            type(row, kColIpAddress, addresses.at(dialog.Grid()->GetItemText(row, kColMac)));
            type(row, kColNetmask, "255.255.0.0");
            type(row, kColGateway, "10.20.0.1");
        }
        dialog.findChild<QPushButton*>("saveClose")->click();
        return dialog.result();
    };
}

// Answers every web camera's change with a failure status.
class RefusingCgi final : public INetworkCgi {
  public:
    // Refuses without contacting any camera, so only the KDSP cameras in a run can change.
    CgiRun Run(const NetworkChange&) override { return {CgiResult::kRefused, 500}; }
};

class SetupSeveralLab : public MainWindowLab {
  protected:
    // Runs the command on the cameras of macs and returns what it showed.
    std::vector<std::string> SetUpCameras(std::initializer_list<const char*> macs,
                                          std::map<QString, QString> addresses) {
        std::vector<int> rows;
        for (const char* mac : macs) {
            rows.push_back(DisplayRowOf(mac));
        }
        // Clears the previous selection so only these cameras go into the dialog.
        window->List()->clearSelection();
        for (const int row : rows) {
            // Whole rows are selected, as a click would select them.
            window->List()->selectionModel()->select(
                Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        window->SetupIp().execMultiDialog = FillMultiDialog(std::move(addresses));
        // Counts the earlier messages so the result holds only what this run showed.
        const size_t before = prompter.shown.size();
        QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
        window->SetupIp().OnSetupIp();
        // Both hold right after OnSetupIp returns, showing the send runs off the UI thread and the
        // commands stay locked until it ends.
        EXPECT_TRUE(window->SetupIp().MultiRunning());
        EXPECT_FALSE(window->CommandsEnabled());
        EXPECT_TRUE(ended.wait(20000));
        EXPECT_FALSE(window->WaitWindow()->isVisible());
        EXPECT_TRUE(window->CommandsEnabled());
        // Messages shown after the run began: the dialog's confirmation, then whatever the run
        // ended with.
        return {prompter.shown.begin() + static_cast<std::ptrdiff_t>(before), prompter.shown.end()};
    }
    std::string Text(const char* key, std::initializer_list<std::string_view> arguments) {
        return FormatText(test::EnglishTexts().GetText("Message", key), arguments);
    }
};

TEST_F(SetupSeveralLab, CamerasChangedByKdspComeBackAndOneSummaryIsShown) {
    Search();
    prompter.answer = true;
    const auto shown =
        SetUpCameras({"0A1B2C000001", "0A1B2C000005"},
                     {{"0A1B2C000001", "10.20.7.11"}, {"0A1B2C000005", "10.20.7.21"}});
    // The confirmation, then the one summary.
    ASSERT_EQ(shown.size(), 2u);
    // Both cameras changed, out of two.
    EXPECT_EQ(shown[1], Text("MultiSetupChanged", {"2", "2"}));
    EXPECT_EQ(Cell("0A1B2C000001", 2), "10.20.7.11");
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.7.21");
    EXPECT_EQ(Cell("0A1B2C000005", 7), "Found");
}

TEST_F(SetupSeveralLab, AFailingWebCameraIsNamedWhileKdspCamerasAreStillConfirmed) {
    Search();
    // Every web camera's change now fails, while KDSP cameras still go through the responder.
    window->SetupIp().makeCgi = [](std::mutex&, CgiSessionOptions) {
        return std::make_unique<RefusingCgi>();
    };
    const auto shown =
        SetUpCameras({"0A1B2C000005", "0A1B2C000006"},
                     {{"0A1B2C000005", "10.20.7.21"}, {"0A1B2C000006", "10.20.7.22"}});
    ASSERT_EQ(shown.size(), 2u);
    // One of two changed, plus a line naming the refused camera by MAC and its unchanged address.
    EXPECT_EQ(shown[1], Text("MultiSetupChanged", {"1", "2"}) + "\n" +
                            Text("MultiSetupCgiFailed", {"0A1B2C000006 (10.20.0.22)", "0"}));
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.7.21");
    // The refused camera keeps its old address in the list and is marked as failing
    // authentication.
    EXPECT_EQ(Cell("0A1B2C000006", 2), "10.20.0.22");
    EXPECT_EQ(Cell("0A1B2C000006", 7), "Authentication failed");
}

TEST_F(SetupSeveralLab, CancelDuringTheAddressChecksSendsNothing) {
    Search();
    auto probe = std::make_unique<HeldProbe>();
    HeldProbe& held = *probe;
    // The probe holds the address checks, keeping the run in its checking stage until released.
    window->SetupIp().addressProbe = std::move(probe);
    Select({DisplayRowOf("0A1B2C000001"), DisplayRowOf("0A1B2C000005")});
    window->SetupIp().execMultiDialog =
        FillMultiDialog({{"0A1B2C000001", "10.20.7.11"}, {"0A1B2C000005", "10.20.7.21"}});
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    window->SetupIp().OnSetupIp();
    // The UI thread is free while the checks wait.
    ASSERT_TRUE(window->WaitWindow()->isVisible());
    // Lets the event loop settle the wait window before its button is clicked.
    QTest::qWait(50);
    window->WaitWindow()->findChild<QPushButton*>()->click();
    // The probe is released only after Cancel, so the checks finish into a run that is already
    // cancelled.
    held.Release();
    ASSERT_TRUE(ended.wait(5000));
    const std::string cancelled = Text("MultiSetupCancelled", {"2"});
    // Guards the substr below so the size difference cannot wrap; the summary is compared only by
    // its ending.
    ASSERT_GE(prompter.shown.back().size(), cancelled.size());
    EXPECT_EQ(prompter.shown.back().substr(prompter.shown.back().size() - cancelled.size()),
              cancelled);
    // Neither simulated camera received a set request.
    EXPECT_EQ(responder->Camera(0)->setCount, 0);
    EXPECT_EQ(responder->Camera(4)->setCount, 0);
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.0.21");
    EXPECT_TRUE(window->CommandsEnabled());
}

}  // namespace
}  // namespace vistrel
