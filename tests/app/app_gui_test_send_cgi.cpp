// The CGI sender dialog: its texts and grid, the checks of the request text
// and of every row before anything is sent, runs against cameras' web
// servers on loopback, and its command in the main window, on the offscreen
// platform.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/config/csend_cgi_dlg.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "batch_dialog_fixture.h"

namespace vistrel {
namespace {

using test::BatchDialogLab;
using test::BatchDialogTest;
using Column = CSendCgiDlg::Column;

// Path that every lab camera serves and that the request boxes are filled with; each camera's
// requests are looked up by the same text, so a change here must stay a page the cameras are told
// to serve.
constexpr const char* kCgiPage = "/cgi-bin/admin/custom.cgi";

// Reads the status cell as text: blank before any check, "Error" for a row refused before sending,
// then "Working", "OK" or "Fail" during and after a run, as the tests below expect.
QString Status(const CSendCgiDlg& dialog, int row) {
    return dialog.Grid()->GetItemText(row, Column::kStatus);
}

class SendCgiDlg : public BatchDialogTest {
  protected:
    // Types through the same editor path an installer uses, so each value meets the grid's length
    // check on the way in.
    static void Fill(CSendCgiDlg& dialog, int row, const QString& adminId,
                     const QString& password) {
        Type(dialog, row, Column::kAdminId, adminId);
        Type(dialog, row, Column::kPassword, password);
    }
};

class SendCgiDlgLab : public BatchDialogLab {
  protected:
    // Cameras serving kCgiPage, their rows filled with the right login.
    std::vector<DeviceRow> StartCgiCameras(int count) {
        // Each camera answers the page with an empty 204 reply; the run below turns that answer
        // into "OK".
        std::vector<DeviceRow> rows = StartCameras(count);
        for (const auto& camera : cameras) {
            camera->Serve(kCgiPage, {204, "No Content", "text/plain", ""});
        }
        return rows;
    }
    // Gives every row the same login, so a test only needs to spoil the one row it is about.
    static void FillAll(CSendCgiDlg& dialog) {
        for (int row = 0; row < dialog.Grid()->GetItemCount(); ++row) {
            Type(dialog, row, Column::kAdminId, "admin");
            Type(dialog, row, Column::kPassword, kOldPassword);
        }
    }
};

TEST_F(SendCgiDlg, ShowsItsTextsTheCamerasAndTheRequestBox) {
    std::vector<DeviceRow> rows = IdleRows(2);
    // Row 1's non-default port makes the HTTP port column show something other than a default
    // value.
    rows[1].packet.info.httpPort = 8080;
    CSendCgiDlg dialog(Parts(), rows);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Send CGI");
    // The labels from the top down.
    QStringList texts;
    // Only labels sitting directly in the top-level layout are collected, in layout order; a
    // nested layout's item has no widget and is skipped.
    for (int i = 0; i < dialog.layout()->count(); ++i) {
        if (const auto* label = qobject_cast<QLabel*>(dialog.layout()->itemAt(i)->widget())) {
            texts.push_back(label->text());
        }
    }
    // The warnings follow the top message in their order.
    const int message = static_cast<int>(
        texts.indexOf("Send the CGI to the all camera. Input the password and the CGI to send."));
    // The index must exist before mid() takes the three lines that follow it.
    ASSERT_GE(message, 0);
    EXPECT_EQ(texts.mid(message + 1, 3),
              QStringList({"! ! ! WARNNING ! ! !",
                           "Send CGI is only indicates success or fail. Please check the CGI "
                           "action through the camera.",
                           "Please refer to the SDK documentation for the CGI type, and be "
                           "careful not to enter the wrong CGI."}));
    EXPECT_EQ(dialog.findChild<QLabel*>("requestPrefix")->text(), "http(s)://<camera>");
    EXPECT_EQ(dialog.RequestBox()->maxLength(), 1023);

    // One entry per column: its heading, its width and what row 1 displays in it.
    const struct {
        int column;
        const char* heading;
        int width;
        const char* shown;
    } columns[] = {
        {Column::kHttpPort, "HTTP port", 60, "8080"},
        {Column::kAdminId, "Admin ID", 90, ""},
        {Column::kPassword, "Password", 90, ""},
        {Column::kStatus, "Status", 55, ""},
    };
    // The status column is the last one, so the count also catches an extra or missing column.
    ASSERT_EQ(dialog.Grid()->Model()->columnCount(), Column::kStatus + 1);
    for (const auto& c : columns) {
        EXPECT_EQ(dialog.Grid()
                      ->Model()
                      ->headerData(c.column, Qt::Horizontal, Qt::DisplayRole)
                      .toString(),
                  c.heading);
        EXPECT_EQ(dialog.Grid()->columnWidth(c.column), c.width) << c.heading;
        EXPECT_EQ(Shown(dialog, 1, c.column), c.shown) << c.heading;
    }
    // The model keeps the password as typed while the view masks it with one star per character:
    // eight characters give eight stars.
    Type(dialog, 1, Column::kPassword, "pa55word");
    EXPECT_EQ(dialog.Grid()->GetItemText(1, Column::kPassword), "pa55word");
    EXPECT_EQ(Shown(dialog, 1, Column::kPassword), "********");
    SaveArtifact(&dialog, "send-cgi-dialog.png");

    // Escape leaves the dialog open; only the Cancel button hides it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SendCgiDlg, EditsOfTheWrongLengthAreRefusedAndApplyToAllCopiesTheLogin) {
    CSendCgiDlg dialog(Parts(), IdleRows(3));
    Show(dialog);
    // "root" and "pass" have four characters, the lower bound, so they are taken; the
    // three-character edits that follow are refused and leave these values in place.
    Fill(dialog, 1, "root", "pass");
    Type(dialog, 1, Column::kAdminId, "abc");
    Type(dialog, 1, Column::kPassword, "abc");
    EXPECT_EQ(prompter.shown,
              (std::vector<std::string>{"The admin ID must have 4 to 24 characters.",
                                        "The password must have 4 to 24 characters."}));
    // Both refusals come with an empty caption.
    EXPECT_EQ(prompter.captions, (std::vector<std::string>{"", ""}));

    // Row 1 holds the only login in the selection, and Apply to all copies it to every row,
    // including row 0, which is not selected.
    SelectRows(dialog, {1, 2});
    dialog.findChild<QPushButton*>("applyToAll")->click();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kAdminId), "root") << row;
        EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kPassword), "pass") << row;
        // Four characters of "pass" show as four stars.
        EXPECT_EQ(Shown(dialog, row, Column::kPassword), "****") << row;
    }
}

TEST_F(SendCgiDlg, ARefusedRowShowsItsMessageAndErrorAndNothingRuns) {
    const struct {
        const char* adminId;
        const char* password;
        bool secured;
        const char* message;
    } cases[] = {
        {"admin", "", false, "Enter the administrator password."},
        {"admin", "pass word", false,
         "The password may hold only letters, digits and these characters: - _ . ! @ # $ ~ % ^ "
         "& * + = |"},
        // Nine characters: too short for the policy of a secured camera.
        {"admin", "abcdef123", true, "The new password must have 10 to 23 characters."},
    };
    for (const auto& c : cases) {
        std::vector<DeviceRow> rows = IdleRows(3);
        // The case's secured flag alone picks the model letter; the secured camera is held to the
        // stricter 10-to-23 rule.
        rows[1].packet.info.modelType = c.secured ? 'P' : 'K';
        rows[1].packet.info.replyMark = '1';
        CSendCgiDlg dialog(Parts(), rows);
        Show(dialog);
        // Four characters pass on a camera without the policy.
        Fill(dialog, 0, "admin", "abcd");
        Fill(dialog, 1, c.adminId, c.password);
        // A valid request text leaves the row check as the only thing that can refuse.
        dialog.RequestBox()->setText(kCgiPage);
        prompter.shown.clear();
        prompter.captions.clear();
        dialog.findChild<QPushButton*>("sendCgi")->click();
        // Exactly one message: the check stops at the first refused row.
        ASSERT_EQ(prompter.shown.size(), 1u) << c.password;
        EXPECT_EQ(prompter.shown[0], c.message);
        EXPECT_EQ(prompter.captions[0], "");
        EXPECT_EQ(Status(dialog, 0), "");
        EXPECT_EQ(Status(dialog, 1), "Error");
        // Nothing was started, so no run is left for the next case to wait on.
        EXPECT_FALSE(dialog.Running()) << c.password;
    }
}

TEST_F(SendCgiDlgLab, ARunSendsTheTextAsTypedAndRefusesInputUntilItEnds) {
    CSendCgiDlg dialog(Parts(), StartCgiCameras(2));
    Show(dialog);
    FillAll(dialog);
    // Row 1 gets a password the camera refuses, so the run ends with one success and one 401
    // failure.
    Type(dialog, 1, Column::kPassword, "wrongpass");
    // The %20 and %41 must reach the camera unchanged, not decoded to a space and 'A' and not
    // encoded again to %2520.
    const std::string typed = std::string(kCgiPage) + "?title=front%20door&mode=%41";
    QTest::keyClicks(dialog.RequestBox(), QString::fromStdString(typed));
    // Camera 0 does not answer until it is released, which keeps the run in "Working" while the
    // locked state is probed.
    cameras[0]->Hold();
    dialog.findChild<QPushButton*>("sendCgi")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status(dialog, 0) == "Working"; }, 10000));

    for (const char* name : {"sendCgi", "applyToAll", "cancel"}) {
        EXPECT_FALSE(dialog.findChild<QPushButton*>(name)->isEnabled()) << name;
    }
    // Cells refuse to open an editor while a run works.
    EXPECT_FALSE(dialog.Grid()->EditCell(0, Column::kAdminId));
    // Escape, close() and reject() all fail to hide the dialog during a run.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    // A second send while the first works leaves the rows to the first.
    dialog.RequestBox()->setText("/other.cgi");
    // The slot is called directly because its button is disabled; the check after Release shows
    // that /other.cgi never reached a camera.
    dialog.OnSendCgi();
    EXPECT_EQ(Status(dialog, 0), "Working");

    cameras[0]->Release();
    WaitForRun(dialog);
    EXPECT_EQ(Status(dialog, 0), "OK");
    EXPECT_EQ(Status(dialog, 1), "Fail");
    // The failure reason, with its status code, is in the cell's tool tip, not in a message box.
    EXPECT_EQ(dialog.Grid()->Model()->CellAt(1, Column::kStatus)->toolTip,
              "refused the admin ID or password (401)");
    // Blanks encoded by the installer and '%' arrive byte for byte, once.
    for (const auto& camera : cameras) {
        // Exactly one request per camera, with the text byte for byte as typed.
        EXPECT_EQ(camera->Requests(kCgiPage), std::vector<std::string>{typed});
        EXPECT_TRUE(camera->Requests("/other.cgi").empty());
    }
    EXPECT_TRUE(prompter.shown.empty());

    // Once the run ends, the button, the editors and close() work again.
    EXPECT_TRUE(dialog.findChild<QPushButton*>("sendCgi")->isEnabled());
    EXPECT_TRUE(dialog.Grid()->EditCell(0, Column::kAdminId));
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SendCgiDlgLab, TheThirdOfFiveRowsWithABlankInItsAdminIdStopsTheSend) {
    CSendCgiDlg dialog(Parts(), StartCgiCameras(5));
    Show(dialog);
    FillAll(dialog);
    // A blank is refused in the admin ID; rows 0, 1, 3 and 4 hold valid logins.
    Type(dialog, 2, Column::kAdminId, "ad min");
    dialog.RequestBox()->setText(kCgiPage);
    dialog.findChild<QPushButton*>("sendCgi")->click();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0],
              "The admin ID may hold only letters, digits and these characters: - _ . ! @ # $ ~ % "
              "^ & * + = |");
    EXPECT_EQ(prompter.captions[0], "");
    // Only the refused row is marked, and NoCameraAsked shows that even the valid rows before it
    // sent nothing, so every row is checked before any request goes out.
    const QString statuses[] = {"", "", "Error", "", ""};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Status(dialog, row), statuses[row]) << row;
    }
    EXPECT_FALSE(dialog.Running());
    EXPECT_TRUE(NoCameraAsked());
}

TEST_F(SendCgiDlgLab, ARefusedRequestTextSendsNothing) {
    CSendCgiDlg dialog(Parts(), StartCgiCameras(2));
    Show(dialog);
    FillAll(dialog);
    const struct {
        QString pasted;
        const char* message;
    } cases[] = {
        {"", "Enter the CGI to send."},
        // A pasted line end would start a header line of its own.
        {QString(kCgiPage) + "?a=1\r\nX-Injected: 1",
         "The CGI must not hold control characters such as line breaks or tabs."},
        {QString(kCgiPage) + "?a=\t1",
         "The CGI must not hold control characters such as line breaks or tabs."},
    };
    for (const auto& c : cases) {
        // The box is emptied first so the paste does not append to the previous case's text.
        dialog.RequestBox()->clear();
        QApplication::clipboard()->setText(c.pasted);
        dialog.RequestBox()->paste();
        // Checks that the box holds the pasted text unchanged, so the refusal below comes from the
        // send check and not from the editor.
        ASSERT_EQ(dialog.RequestBox()->text(), c.pasted);
        prompter.shown.clear();
        prompter.captions.clear();
        dialog.findChild<QPushButton*>("sendCgi")->click();
        ASSERT_EQ(prompter.shown.size(), 1u) << c.message;
        EXPECT_EQ(prompter.shown[0], c.message);
        EXPECT_EQ(prompter.captions[0], "");
        EXPECT_FALSE(dialog.Running());
    }
    // Across all three refused texts, no request reached either camera.
    EXPECT_TRUE(NoCameraAsked());
}

TEST_F(MainWindowLab, SendCgiOpensItsDialogOnTheSelectedCameras) {
    Search();
    auto* sendCgi = window->findChild<QAction*>("actionSendCgi");
    ASSERT_NE(sendCgi, nullptr);
    EXPECT_EQ(sendCgi->text(), "Send CGI");
    // The action sits in the menu bar's first menu.
    EXPECT_TRUE(window->menuBar()->actions().front()->menu()->actions().contains(sendCgi));
    QString title;
    size_t cameraCount = 0;
    // The dialog is not run modally; the hook only records what it was opened with.
    window->execBatchDialog = [&](CBatchGridDlg& dialog) {
        title = dialog.windowTitle();
        cameraCount = dialog.Cameras().size();
    };
    // Selecting two rows must give the dialog exactly those two cameras.
    Select({DisplayRowOf("0A1B2C000003"), DisplayRowOf("0A1B2C000005")});
    sendCgi->trigger();
    EXPECT_EQ(title, "Send CGI");
    EXPECT_EQ(cameraCount, 2u);
}

}  // namespace
}  // namespace vistrel
