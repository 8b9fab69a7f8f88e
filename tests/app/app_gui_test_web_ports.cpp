// The web port dialog: its grid, Apply to all, the port checks before
// anything is sent, the credential check that ends the rows sent, and the
// port a camera is reached on after a change, against cameras' web servers
// on loopback, on the offscreen platform.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/security/cweb_port_multi_ctrl_dlg.h"
#include "batch_dialog_fixture.h"

namespace vistrel {
namespace {

using test::BatchDialogLab;
using test::BatchDialogTest;
using Column = CWebPortMultiCtrlDlg::Column;

// Picks a drop-down entry as the installer does.
void Choose(CBatchGridDlg& dialog, int row, int column, const QString& text) {
    ASSERT_TRUE(dialog.Grid()->EditCell(row, column));
    auto* combo = qobject_cast<QComboBox*>(dialog.Grid()->GetEditControl());
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    combo->setCurrentIndex(combo->findText(text));
    QTest::keyClick(combo, Qt::Key_Return);
}

QStringList SettingsCells(const CBatchGridDlg& dialog, int row) {
    QStringList cells;
    for (int column = Column::kHttpEnable; column <= Column::kPassword; ++column) {
        cells.push_back(dialog.Grid()->GetItemText(row, column));
    }
    return cells;
}

class WebPortDlg : public BatchDialogTest {};
class WebPortDlgLab : public BatchDialogLab {
  protected:
    void Login(CWebPortMultiCtrlDlg& dialog, int row, const QString& password) {
        Type(dialog, row, Column::kAdminId, "admin");
        Type(dialog, row, Column::kPassword, password);
    }
    void Apply(CWebPortMultiCtrlDlg& dialog) { dialog.findChild<QPushButton*>("apply")->click(); }
};

// The two rows differ only in their web flags: row 0 has only HTTP on, row 1 has HTTPS and SHA-256
// on. The port cells start at 80 and 443 on both rows, whatever the flags.
TEST_F(WebPortDlg, RowsStartFromEachCamerasFlags) {
    std::vector<DeviceRow> rows = IdleRows(2);
    rows[0].packet.info.webHttpFlag = 1;
    rows[1].packet.info.webHttpsFlag = 1;
    rows[1].packet.info.webSha256Flag = 1;
    CWebPortMultiCtrlDlg dialog(Parts(), rows);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "HTTP/HTTPS Settings");
    EXPECT_EQ(dialog.findChild<QLabel*>("note")->text(),
              "HTTP Default Port : 80, 80 ~ 65535   /   HTTPS Default Port : 443, 443 ~ 65535");
    const struct {
        int column;
        const char* heading;
        int width;
    } columns[] = {
        {Column::kHttpEnable, "HTTP", 70},      {Column::kHttpPort, "HTTP port", 70},
        {Column::kHttpsEnable, "HTTPS", 70},    {Column::kHttpsPort, "HTTPS port", 70},
        {Column::kSha256Enable, "SHA-256", 70}, {Column::kAdminId, "Admin ID", 90},
        {Column::kPassword, "Password", 90},    {Column::kStatus, "Status", 60},
    };
    // Status is the last column, and the table below names every column from kHttpEnable to
    // kStatus, so no column goes unchecked.
    ASSERT_EQ(dialog.Grid()->Model()->columnCount(), Column::kStatus + 1);
    for (const auto& c : columns) {
        EXPECT_EQ(dialog.Grid()
                      ->Model()
                      ->headerData(c.column, Qt::Horizontal, Qt::DisplayRole)
                      .toString(),
                  c.heading);
        // Streaming the heading names the column whose width failed.
        EXPECT_EQ(dialog.Grid()->columnWidth(c.column), c.width) << c.heading;
    }
    EXPECT_EQ(SettingsCells(dialog, 0),
              QStringList({"Enable", "80", "Disable", "443", "Disable", "", ""}));
    // Only HTTPS on: HTTP starts off.
    EXPECT_EQ(SettingsCells(dialog, 1),
              QStringList({"Disable", "80", "Enable", "443", "Enable", "", ""}));

    // The admin ID is stored as typed; the password is masked and length-checked.
    Type(dialog, 0, Column::kAdminId, "ab");
    // "secret1" has 7 characters, inside 4 to 24, so it is stored. The 3-character "abc" that
    // follows is refused and leaves "secret1" in the cell.
    Type(dialog, 0, Column::kPassword, "secret1");
    Type(dialog, 0, Column::kPassword, "abc");
    // The only prompt comes from "abc"; the two-character admin ID "ab" raised none, because only
    // the password is length-checked.
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "The password must have 4 to 24 characters.");
    EXPECT_EQ(prompter.captions[0], "");
    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kAdminId), "ab");
    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kPassword), "secret1");
    // The cell holds the plain text while the display shows one asterisk per character: 7 for
    // "secret1".
    EXPECT_EQ(Shown(dialog, 0, Column::kPassword), "*******");
    SaveArtifact(&dialog, "web-port-dialog.png");
}

TEST_F(WebPortDlg, ApplyToAllCopiesSettingsAndCredentialsOfTheFirstSelectedRow) {
    CWebPortMultiCtrlDlg dialog(Parts(), IdleRows(3));
    Show(dialog);
    auto* applyToAll = dialog.findChild<QPushButton*>("applyToAll");
    // With nothing selected there is no source row, so Apply to all only shows an error with the
    // caption "Error".
    dialog.Grid()->clearSelection();
    applyToAll->click();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "Select a camera in the list first.");
    EXPECT_EQ(prompter.captions[0], "Error");

    // Every settings cell of row 1 is changed from its default, so a copied row can only match if
    // each column was copied.
    Choose(dialog, 1, Column::kHttpEnable, "Disable");
    Choose(dialog, 1, Column::kHttpsEnable, "Enable");
    Choose(dialog, 1, Column::kSha256Enable, "Enable");
    Type(dialog, 1, Column::kHttpPort, "8080");
    Type(dialog, 1, Column::kHttpsPort, "8443");
    Type(dialog, 1, Column::kAdminId, "root");
    Type(dialog, 1, Column::kPassword, "secret1");
    const QStringList expected{"Disable", "8080", "Enable", "8443", "Enable", "root", "secret1"};
    ASSERT_EQ(SettingsCells(dialog, 1), expected);
    // Row 1 is the only selected row, so it is the source. The copy also writes row 1 onto itself,
    // which is why all three rows are checked against the same list.
    SelectRows(dialog, {1});
    applyToAll->click();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(SettingsCells(dialog, row), expected) << row;
        EXPECT_EQ(Shown(dialog, row, Column::kPassword), "*******");
    }
    // The copied choice opens on its own entry.
    ASSERT_TRUE(dialog.Grid()->EditCell(2, Column::kHttpEnable));
    // The editor of a copied cell opens on the copied text, not on the entry the row started with.
    EXPECT_EQ(qobject_cast<QComboBox*>(dialog.Grid()->GetEditControl())->currentText(), "Disable");
}

TEST_F(WebPortDlgLab, APortRefusalShowsItsMessageAndSendsNothing) {
    const struct {
        const char* what;
        const char* httpPort;
        const char* httpsPort;
        bool httpsOn;
        bool httpOn;
        const char* message;
    } cases[] = {
        {"short", "8", "443", false, true,
         "Enter an HTTP port and an HTTPS port\nof at least two digits each."},
        {"HTTP not a number", "80a", "443", false, true,
         "The HTTP port must be a number from 1 to 65535."},
        {"HTTPS too large", "80", "70000", false, true,
         "The HTTPS port must be a number from 1 to 65535."},
        {"both off", "80", "443", false, false,
         "HTTP and HTTPS cannot both be disabled:\nthe camera would have no web server."},
        {"equal", "8080", "8080", true, true, "The HTTP port and the HTTPS port must differ."},
    };
    // The same two cameras serve every case. Each case builds a fresh dialog, so no typed value
    // carries over from one case to the next.
    const std::vector<DeviceRow> rows = StartCameras(2);
    for (const auto& c : cases) {
        // The prompter is cleared so each case expects exactly one message of its own.
        prompter.shown.clear();
        prompter.captions.clear();
        CWebPortMultiCtrlDlg dialog(Parts(), rows);
        Show(dialog);
        // Row 0 lacks a password: the ports of every row are checked first.
        Login(dialog, 1, "secret1");
        Type(dialog, 1, Column::kHttpPort, c.httpPort);
        Type(dialog, 1, Column::kHttpsPort, c.httpsPort);
        // The choices are made after the ports are typed. In the "both off" case both choices are
        // Disable; in the "equal" case both are Enable and both ports are 8080.
        Choose(dialog, 1, Column::kHttpEnable, c.httpOn ? "Enable" : "Disable");
        Choose(dialog, 1, Column::kHttpsEnable, c.httpsOn ? "Enable" : "Disable");
        Apply(dialog);
        ASSERT_EQ(prompter.shown.size(), 1u) << c.what;
        EXPECT_EQ(prompter.shown[0], c.message);
        // Every port refusal uses the caption "Confirm", unlike the password refusals, which have
        // an empty caption.
        EXPECT_EQ(prompter.captions[0], "Confirm");
        EXPECT_FALSE(dialog.Running()) << c.what;
        // A port refusal writes no status on any row, including row 0, whose password was never
        // checked.
        EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kStatus), "") << c.what;
        EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kStatus), "") << c.what;
    }
    // Across all five cases no loopback camera received any request.
    EXPECT_TRUE(NoCameraAsked());
}

TEST_F(WebPortDlgLab, ACredentialRefusalSendsTheRowsBeforeItOnly) {
    CWebPortMultiCtrlDlg dialog(Parts(), StartCameras(3));
    Show(dialog);
    Login(dialog, 0, kOldPassword);
    // Row 1 has an admin ID but no password, so the credential check stops at row 1.
    Type(dialog, 1, Column::kAdminId, "admin");  // and no password
    Login(dialog, 2, kOldPassword);
    // The status set here on row 2 shows whether the run touches that row.
    dialog.Grid()->SetItemText(2, Column::kStatus, "earlier");
    Apply(dialog);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "Enter the administrator password.");
    EXPECT_EQ(prompter.captions[0], "");
    // Row 1 is marked Error as soon as its prompt appears, before the send to row 0 has finished.
    EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kStatus), "Error");
    // Row 0 was accepted before the refusal, so its send still runs and has to be awaited.
    WaitForRun(dialog);
    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kStatus), "OK");
    EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kStatus), "Error");
    // Rows after the refused one are neither sent nor given a new status, so row 2 keeps
    // "earlier".
    EXPECT_EQ(dialog.Grid()->GetItemText(2, Column::kStatus), "earlier");
    EXPECT_EQ(cameras[0]->Requests(test::kPortsPage).size(), 1u);
    EXPECT_EQ(cameras[1]->RequestCount(), 0u);
    EXPECT_EQ(cameras[2]->RequestCount(), 0u);
}

TEST_F(WebPortDlgLab, AChangedCameraIsReachedOnItsNewPortByTheNextApply) {
    const std::vector<DeviceRow> rows = StartCameras(2);
    // A second loopback server with the same password plays the first camera once it has moved to
    // a new HTTP port.
    test::LoopbackCamera moved(kOldPassword);  // the first camera's server on its new port
    const QString newPort = QString::number(moved.Port());
    CWebPortMultiCtrlDlg dialog(Parts(), rows);
    Show(dialog);
    Login(dialog, 0, kOldPassword);
    Type(dialog, 0, Column::kHttpPort, newPort);
    // Row 1 has a wrong password, so its camera answers 401 and the row ends as Fail.
    Login(dialog, 1, "wrongpass");
    Type(dialog, 1, Column::kHttpPort, "8081");
    // Hold keeps camera 0 from answering, so the run stays in Working long enough to test the
    // dialog while it runs.
    cameras[0]->Hold();
    Apply(dialog);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog.Grid()->GetItemText(0, Column::kStatus) == "Working"; }, 10000));
    // While the run is going, Apply is disabled and the close request is ignored; the dialog stays
    // visible.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("apply")->isEnabled());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    cameras[0]->Release();
    WaitForRun(dialog);

    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kStatus), "OK");
    EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kStatus), "Fail");
    EXPECT_EQ(dialog.Grid()->Model()->CellAt(1, Column::kStatus)->toolTip,
              "refused the admin ID or password (401)");
    // This is the single request camera 0 must have received: HTTP on at the moved server's port,
    // HTTPS off at the default HTTPS port, and SHA-256 off.
    const WebPortSettings sent{true, moved.Port(), false, kDefaultHttpsPort, false};
    EXPECT_EQ(cameras[0]->Requests(test::kPortsPage),
              std::vector<std::string>{WebPortsCgiPath(sent)});
    // After the success, the dialog's record of camera 0 holds the new port. Camera 1 failed, so
    // its record keeps the port of its original server.
    EXPECT_EQ(dialog.Cameras()[0].packet.info.httpPort, moved.Port());
    EXPECT_EQ(dialog.Cameras()[1].packet.info.httpPort, cameras[1]->Port());
    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kHttpPort), newPort);

    // The second Apply sends row 0 to the moved server. The old server still has only one request,
    // while camera 1, which failed again, now has two.
    Apply(dialog);
    WaitForRun(dialog);
    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kStatus), "OK");
    EXPECT_EQ(moved.Requests(test::kPortsPage), std::vector<std::string>{WebPortsCgiPath(sent)});
    EXPECT_EQ(cameras[0]->Requests(test::kPortsPage).size(), 1u);
    EXPECT_EQ(cameras[1]->Requests(test::kPortsPage).size(), 2u);
}

}  // namespace
}  // namespace vistrel
