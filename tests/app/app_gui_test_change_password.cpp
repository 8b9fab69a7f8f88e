// The password change dialog: its grid, the edit checks, Apply to all, the
// row checks before anything is sent, and runs against cameras' web servers
// on loopback, on the offscreen platform.

#include <arpa/inet.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/security/cchange_password_dlg.h"
#include "batch_dialog_fixture.h"

namespace vistrel {
namespace {

using test::BatchDialogLab;
using test::BatchDialogTest;
using Column = CChangePasswordDlg::Column;

// BatchDialogTest runs the dialog with nothing to talk to. The Lab variant supplies the rows from
// cameras started by StartCameras.
class ChangePasswordDlg : public BatchDialogTest {};
class ChangePasswordDlgLab : public BatchDialogLab {
  protected:
    // Fills the four credential cells of one row, always with the admin ID "admin".
    void Fill(CChangePasswordDlg& dialog, int row, const QString& oldPassword,
              const QString& newPassword, const QString& confirmation) {
        Type(dialog, row, Column::kAdminId, "admin");
        Type(dialog, row, Column::kOldPassword, oldPassword);
        Type(dialog, row, Column::kNewPassword, newPassword);
        Type(dialog, row, Column::kConfirmPassword, confirmation);
    }
};

TEST_F(ChangePasswordDlg, GridListsTheCamerasAndMasksPasswords) {
    std::vector<DeviceRow> rows = IdleRows(2);
    ServerInfo& second = rows[1].packet.info;
    // The last six bytes of the key are what the MAC column shows, as the table below expects:
    // "0A1B2CD00E05".
    const uint8_t key[8] = {0, 0, 0x0A, 0x1B, 0x2C, 0xD0, 0x0E, 0x05};
    std::copy(std::begin(key), std::end(key), second.deviceKey);
    SetFieldText(second.serverName, "gate");
    second.ipAddress = htonl(0x0A140015);  // 10.20.0.21
    second.httpPort = 8080;
    // ipType 1 is shown as "DHCP" in the IP type column.
    second.ipType = 1;
    CChangePasswordDlg dialog(Parts(), rows);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Change Password");
    const struct {
        int column;
        const char* heading;
        int width;
        const char* shown;
    } columns[] = {
        {0, "Model", 70, "CAM-1"},
        {1, "MAC", 90, "0A1B2CD00E05"},
        {2, "Server name", 80, "gate"},
        {3, "IP type", 50, "DHCP"},
        {4, "IP address", 90, "10.20.0.21"},
        {5, "HTTP port", 60, "8080"},
        {6, "Admin ID", 90, ""},
        {7, "Old password", 90, ""},
        {8, "New password", 90, ""},
        {9, "Confirm password", 90, ""},
        {10, "Status", 50, ""},
    };
    // The count must match the table, so a column added to the dialog fails here until it is
    // listed with its heading, width and text.
    ASSERT_EQ(dialog.Grid()->Model()->columnCount(), static_cast<int>(std::size(columns)));
    for (const auto& c : columns) {
        EXPECT_EQ(dialog.Grid()
                      ->Model()
                      ->headerData(c.column, Qt::Horizontal, Qt::DisplayRole)
                      .toString(),
                  c.heading);
        EXPECT_EQ(dialog.Grid()->columnWidth(c.column), c.width) << c.heading;
        EXPECT_EQ(Shown(dialog, 1, c.column), c.shown) << c.heading;
    }

    // The stored text is exact; the cell shows one '*' per character, and the
    // editor opens on the stored text behind password echo.
    Type(dialog, 1, Column::kNewPassword, "s3cret-Pass");
    // The stored text of 11 characters is shown as 11 asterisks.
    EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kNewPassword), "s3cret-Pass");
    EXPECT_EQ(Shown(dialog, 1, Column::kNewPassword), "***********");
    ASSERT_TRUE(dialog.Grid()->EditCell(1, Column::kNewPassword));
    auto* editor = qobject_cast<QLineEdit*>(dialog.Grid()->GetEditControl());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->text(), "s3cret-Pass");
    // Escape closes the editor without committing, so the stored password stays as typed.
    QTest::keyClick(editor, Qt::Key_Escape);
    // The admin ID column is not masked.
    Type(dialog, 1, Column::kAdminId, "root");
    EXPECT_EQ(Shown(dialog, 1, Column::kAdminId), "root");
    SaveArtifact(&dialog, "change-password-dialog.png");

    // Enter and Escape leave the dialog open; Cancel closes it.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(dialog.isVisible());
}

// Lengths from 4 to 24 pass. "abc" (3) and 25 'x' are each refused with exactly one message with
// no caption, and the cell keeps the "good" it had. 24 characters and the empty string are both
// accepted without a message.
TEST_F(ChangePasswordDlg, EditsOfTheWrongLengthAreRefusedAndTheStoredValueStays) {
    CChangePasswordDlg dialog(Parts(), IdleRows(1));
    Show(dialog);
    const struct {
        int column;
        const char* message;
    } columns[] = {
        {Column::kAdminId, "The admin ID must have 4 to 24 characters."},
        {Column::kOldPassword, "The password must have 4 to 24 characters."},
        {Column::kNewPassword, "The password must have 4 to 24 characters."},
        {Column::kConfirmPassword, "The password must have 4 to 24 characters."},
    };
    for (const auto& c : columns) {
        Type(dialog, 0, c.column, "good");
        for (const QString& refused : {QString("abc"), QString(25, 'x')}) {
            prompter.shown.clear();
            Type(dialog, 0, c.column, refused);
            ASSERT_EQ(prompter.shown.size(), 1u) << c.column;
            EXPECT_EQ(prompter.shown[0], c.message);
            EXPECT_EQ(prompter.captions[0], "");
            EXPECT_EQ(dialog.Grid()->GetItemText(0, c.column), "good") << c.column;
        }
        prompter.shown.clear();
        Type(dialog, 0, c.column, QString(24, 'y'));
        Type(dialog, 0, c.column, "");  // empty is allowed: the row check asks later
        EXPECT_TRUE(prompter.shown.empty()) << c.column;
        EXPECT_EQ(dialog.Grid()->GetItemText(0, c.column), "");
    }
}

// Without a selection, Apply to all shows one error. Row 2 holds the values and row 1 holds
// "other", and rows 3 and 2 are selected. Row 2's values must end up in all four rows, masked as 8
// asterisks for "old-pass", and no further message is shown.
TEST_F(ChangePasswordDlg, ApplyToAllCopiesTheCredentialsOfTheFirstSelectedRow) {
    CChangePasswordDlg dialog(Parts(), IdleRows(4));
    Show(dialog);
    auto* applyToAll = dialog.findChild<QPushButton*>("applyToAll");
    dialog.Grid()->clearSelection();
    applyToAll->click();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "Select a camera in the list first.");
    EXPECT_EQ(prompter.captions[0], "Error");

    const QString values[] = {"root", "old-pass", "new-pass-1", "new-pass-2"};
    for (int i = 0; i < 4; ++i) {
        Type(dialog, 2, Column::kAdminId + i, values[i]);
        Type(dialog, 1, Column::kAdminId + i, "other");
    }
    SelectRows(dialog, {3, 2});
    applyToAll->click();
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kAdminId + i), values[i]) << row;
        }
        EXPECT_EQ(Shown(dialog, row, Column::kOldPassword), "********");
        EXPECT_EQ(Shown(dialog, row, Column::kAdminId), "root");
    }
    EXPECT_EQ(prompter.shown.size(), 1u);
}

// Only row 2's confirmation differs. Every status starts as a red-on-yellow "earlier". The check
// clears rows 0 and 1 to empty black-on-white text, marks row 2 Error and stops there, so rows 3
// and 4 keep "earlier" and no camera receives a request.
TEST_F(ChangePasswordDlgLab, ARefusedRowMarksErrorAndNothingIsSent) {
    CChangePasswordDlg dialog(Parts(), StartCameras(5));
    Show(dialog);
    for (int row = 0; row < 5; ++row) {
        Fill(dialog, row, kOldPassword, "newpass1", row == 2 ? "newpass2" : "newpass1");
    }
    // Statuses of an earlier attempt: rows up to the refused one start afresh.
    for (int row = 0; row < 5; ++row) {
        dialog.Grid()->SetItemText(row, Column::kStatus, "earlier", Qt::red, Qt::yellow);
    }
    dialog.findChild<QPushButton*>("changePassword")->click();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "The new password and its confirmation differ.");
    EXPECT_EQ(prompter.captions[0], "");
    const QString statuses[] = {"", "", "Error", "earlier", "earlier"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kStatus), statuses[row]) << row;
    }
    const GridCell* cleared = dialog.Grid()->Model()->CellAt(0, Column::kStatus);
    EXPECT_EQ(cleared->textColour, QColor(Qt::black));
    EXPECT_EQ(cleared->backColour, QColor(Qt::white));
    EXPECT_FALSE(dialog.Running());
    // The run never started, so this only confirms that nothing is pending before NoCameraAsked is
    // checked.
    WaitForRun(dialog);
    EXPECT_TRUE(NoCameraAsked());
}

// Camera 0 is held so that the run stays in progress with row 0 at Working. During that time the
// buttons are disabled, editing is refused, and Escape, close and reject cannot hide the dialog.
TEST_F(ChangePasswordDlgLab, ARunShowsWorkingThenOkOrFailAndRefusesInputUntilItEnds) {
    CChangePasswordDlg dialog(Parts(), StartCameras(2));
    Show(dialog);
    Fill(dialog, 0, kOldPassword, "newpass1", "newpass1");
    Fill(dialog, 1, "wrongpass", "newpass1", "newpass1");
    cameras[0]->Hold();
    auto* changePassword = dialog.findChild<QPushButton*>("changePassword");
    changePassword->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog.Grid()->GetItemText(0, Column::kStatus) == "Working"; }, 10000));

    // Nothing but the run moves the dialog while it works.
    for (const char* name : {"changePassword", "applyToAll", "cancel"}) {
        EXPECT_FALSE(dialog.findChild<QPushButton*>(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(dialog.Grid()->EditCell(0, Column::kAdminId));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());

    // After release, row 0 succeeds and its camera has the new password with one confirm request.
    // Row 1's wrong old password gives Fail, a 401 tooltip, the unchanged password and no confirm
    // request. Afterwards editing and closing work again.
    cameras[0]->Release();
    WaitForRun(dialog);
    EXPECT_EQ(dialog.Grid()->GetItemText(0, Column::kStatus), "OK");
    EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kStatus), "Fail");
    EXPECT_EQ(dialog.Grid()->Model()->CellAt(1, Column::kStatus)->toolTip,
              "refused the admin ID or old password (401)");
    EXPECT_EQ(cameras[0]->Password(), "newpass1");
    EXPECT_EQ(cameras[0]->Requests(test::kConfirmPage).size(), 1u);
    EXPECT_EQ(cameras[1]->Password(), kOldPassword);
    EXPECT_TRUE(cameras[1]->Requests(test::kConfirmPage).empty());

    EXPECT_TRUE(changePassword->isEnabled());
    EXPECT_TRUE(dialog.Grid()->EditCell(0, Column::kAdminId));
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace vistrel
