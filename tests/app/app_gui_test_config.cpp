// The folder dialogs, the configuration extraction and apply dialogs and the
// state dialog, on the offscreen platform: a fake folder chooser, a fixed
// date and a data folder of the test's own.

#include <arpa/inet.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/capply_dlg.h"
#include "app/config/cdir_check_dlg.h"
#include "app/config/cextraction_dlg.h"
#include "app/config/cstate_dlg.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "batch_dialog_fixture.h"
#include "config/config_files.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BatchDialogTest;
using test::EnglishTexts;
using Column = CExtractionDlg::Column;

// Records every title it is asked with and returns the scripted answer. An empty answer acts as a
// cancelled browser.
class FakeFolderChooser final : public IFolderChooser {
  public:
    std::optional<std::string> ChooseFolder(QWidget*, const QString& title) override {
        titles.push_back(title);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<QString> titles;
};

// The data folder is a fresh one in the temporary folder for every test.
template <typename Base>
class ConfigFixture : public Base {
  protected:
    // Nothing is changed when the base skipped, and `data` stays empty so TearDown does nothing.
    // Otherwise the earlier XDG_DATA_HOME is kept and the variable is pointed at a new temporary
    // folder for the whole process.
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped()) {
            return;
        }
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome_ = previous;
        }
        data = TempDir("vistrel-config-dialogs-");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    // Restores the earlier value, or removes the variable when there was none, and then deletes
    // the temporary folder with everything the test wrote.
    void TearDown() override {
        if (data.empty()) {
            return;
        }
        if (previousDataHome_) {
            setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(data);
    }

    FolderDialogParts Folders() {
        // The clock lambda reads `today` when it is called, so a test can move the day and later
        // dialogs see the new date.
        return {EnglishTexts(), folders, chooser, [this] { return today; }};
    }
    // The folder dialogs the batch dialog opens: OK or Cancel is clicked in each.
    void AnswerFolderDialogs(CBatchGridDlg& dialog, int answer) {
        // Every child dialog must be a folder dialog. Each one is counted, OK or Cancel is clicked
        // in it, and its result is returned as if it had been run.
        dialog.execChildDialog = [this, answer](QDialog& child) {
            EXPECT_NE(qobject_cast<CDirCheckDlg*>(&child), nullptr);
            ++folderDialogs;
            child.findChild<QPushButton*>(answer == QDialog::Accepted ? "ok" : "cancel")->click();
            return child.result();
        };
    }
    // A saved set of model in folder/<model>.
    static void SaveSet(const fs::path& folder, const std::string& model) {
        ConfigSet set;
        set.header.model = model;
        CamModuleInfo module;
        module.cameraName = "entrance";
        module.codecType = -1;  // no video settings request
        set.header.modules = {module};
        set.header.modelCode = "K1";
        set.controlFile = "control file of " + model;
        // The header size is the byte length of the control file text, as WriteConfigSet is given
        // it. ASSERT here returns from this helper only, with the writer's error text attached.
        set.header.controlFileSize = static_cast<int32_t>(set.controlFile.size());
        std::string error;
        ASSERT_TRUE(WriteConfigSet(folder, set, error).has_value()) << error;
    }

    fs::path data;
    WorkFolders folders;
    FakeFolderChooser chooser;
    // A fixed day, so the dated folder the dialogs make has a known name.
    std::chrono::year_month_day today{2026y / std::chrono::December / 13d};
    int folderDialogs = 0;

  private:
    std::optional<std::string> previousDataHome_;
};

class ConfigDialogs : public ConfigFixture<BatchDialogTest> {
  protected:
    static QString FolderShown(const CDirCheckDlg& dialog) {
        return dialog.findChild<QLineEdit*>("folder")->text();
    }
    static QString Path(const fs::path& path) { return QString::fromStdString(path.string()); }
    // One idle row per model, in order, with server names cam-0, cam-1 and so on by index.
    static std::vector<DeviceRow> RowsOfModels(std::initializer_list<const char*> models) {
        std::vector<DeviceRow> rows = IdleRows(static_cast<int>(models.size()));
        size_t i = 0;
        for (const char* model : models) {
            SetFieldText(rows[i].packet.info.model, model);
            SetFieldText(rows[i].packet.info.serverName, "cam-" + std::to_string(i));
            ++i;
        }
        return rows;
    }
};

class ConfigDialogsLab : public ConfigFixture<test::BatchDialogLab> {
  protected:
    // Column indices come from CExtractionDlg::Column. These tests also use them for the apply
    // dialog's admin ID and password cells.
    static void TypeCredentials(CBatchGridDlg& dialog, int row) {
        Type(dialog, row, Column::kAdminId, "admin");
        Type(dialog, row, Column::kPassword, kOldPassword);
    }
    // While a run works, the controls, editing, Escape and closing are refused.
    static void ExpectRunRefusesInput(CBatchGridDlg& dialog,
                                      std::initializer_list<const char*> controls) {
        for (const char* name : controls) {
            EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
        }
        // Row 0's password cell must refuse to open. Escape, close and reject must all leave the
        // dialog visible.
        EXPECT_FALSE(dialog.Grid()->EditCell(0, Column::kPassword));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
    }
};

// The dated dialog offers a folder for today under Nodaris and creates it at once. Cancel stores
// nothing as last. The undated dialog offers Nodaris itself, and OK stores it as last.
TEST_F(ConfigDialogs, FolderDialogsMakeTheirDefaultsAndKeepTheConfirmedFolder) {
    const fs::path dated = data / "Nodaris" / "20261213";
    {
        CDirCheckDlg dialog(Folders());
        EXPECT_EQ(dialog.windowTitle(), "Select Folder");
        EXPECT_EQ(FolderShown(dialog), Path(dated));
        EXPECT_TRUE(fs::is_directory(dated));
        dialog.findChild<QPushButton*>("cancel")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_TRUE(folders.last.empty());
    {
        CListDirCheckDlg dialog(Folders());
        EXPECT_EQ(FolderShown(dialog), Path(data / "Nodaris"));
        dialog.findChild<QPushButton*>("ok")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(folders.last, data / "Nodaris");

    // The confirmed folder is offered by both dialogs from now on, on any day.
    today = 2027y / std::chrono::January / 2d;
    CDirCheckDlg dated2(Folders());
    EXPECT_EQ(FolderShown(dated2), Path(data / "Nodaris"));
    CListDirCheckDlg undated(Folders());
    EXPECT_EQ(FolderShown(undated), Path(data / "Nodaris"));
    EXPECT_FALSE(fs::exists(data / "Nodaris" / "20270102"));
    EXPECT_TRUE(chooser.titles.empty());
}

// Browsing adds a Nodaris folder below the choice unless the choice already ends in Nodaris,
// creates it and makes it current. A cancelled browser changes nothing. Only OK turns the current
// folder into last, so the Cancel in the second dialog leaves backup/Nodaris in place.
TEST_F(ConfigDialogs, BrowseMakesTheWorkFolderBelowTheChoiceAndCancelKeepsTheLastFolder) {
    const fs::path backup = data / "Backup";
    const struct {
        std::optional<fs::path> chosen;
        fs::path shown;
    } cases[] = {
        {backup, backup / "Nodaris"},
        {backup / "Nodaris", backup / "Nodaris"},
        {std::nullopt, backup / "Nodaris"},  // the browser cancelled: nothing changes
    };
    CDirCheckDlg dialog(Folders());
    for (const auto& c : cases) {
        chooser.answer = c.chosen ? std::optional(c.chosen->string()) : std::nullopt;
        dialog.findChild<QPushButton*>("browse")->click();
        EXPECT_EQ(FolderShown(dialog), Path(c.shown));
        EXPECT_EQ(folders.current, c.shown);
        EXPECT_TRUE(fs::is_directory(c.shown));
    }
    EXPECT_FALSE(fs::exists(backup / "Nodaris" / "Nodaris"));
    EXPECT_EQ(chooser.titles, std::vector<QString>(3, "Select directory"));
    dialog.findChild<QPushButton*>("ok")->click();
    EXPECT_EQ(folders.last, backup / "Nodaris");

    CListDirCheckDlg next(Folders());
    chooser.answer = (data / "Elsewhere").string();
    next.findChild<QPushButton*>("browse")->click();
    EXPECT_EQ(FolderShown(next), Path(data / "Elsewhere" / "Nodaris"));
    next.findChild<QPushButton*>("cancel")->click();
    EXPECT_EQ(folders.last, backup / "Nodaris");
    CDirCheckDlg again(Folders());
    EXPECT_EQ(FolderShown(again), Path(backup / "Nodaris"));
}

TEST_F(ConfigDialogs, ExtractionHasOneRowPerModelInStripesAndCopiesCredentials) {
    // Models A, A, B, C, B give three rows, from rows 0, 2 and 3. Only row 2 has an address, and a
    // zero address shows as empty text.
    std::vector<DeviceRow> rows = RowsOfModels({"CAM-A", "CAM-A", "CAM-B", "CAM-C", "CAM-B"});
    rows[2].packet.info.ipAddress = htonl(0x0A140015);  // 10.20.0.21
    CExtractionDlg dialog(Parts(), Folders(), rows);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Extract Settings");
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"Model", 80},   {"IP address", 90}, {"Server name", 90},
                   {"Status", 230}, {"Admin ID", 75},   {"Password", 0}};
    ASSERT_EQ(dialog.Grid()->Model()->columnCount(), static_cast<int>(std::size(columns)));
    for (int column = 0; column < static_cast<int>(std::size(columns)); ++column) {
        EXPECT_EQ(
            dialog.Grid()->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
            columns[column].heading);
        // The password column has no fixed width because the last section stretches.
        if (columns[column].width > 0) {
            EXPECT_EQ(dialog.Grid()->columnWidth(column), columns[column].width);
        }
    }
    EXPECT_TRUE(dialog.Grid()->horizontalHeader()->stretchLastSection());

    // The first camera of each model, in the order the models first appear.
    const QStringList expected[] = {{"CAM-A", "", "cam-0", "Ready"},
                                    {"CAM-B", "10.20.0.21", "cam-2", "Ready"},
                                    {"CAM-C", "", "cam-3", "Ready"}};
    ASSERT_EQ(dialog.Grid()->GetItemCount(), 3);
    ASSERT_EQ(dialog.Cameras().size(), 3u);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(Shown(dialog, row, column), expected[row][column]) << row << "," << column;
        }
    }
    EXPECT_EQ(FieldText(dialog.Cameras()[1].packet.info.serverName), "cam-2");

    Type(dialog, 1, Column::kAdminId, "root");
    Type(dialog, 1, Column::kPassword, "secret1");
    // Status cells are not editable. The seven-character password is shown as seven asterisks.
    EXPECT_FALSE(dialog.Grid()->EditCell(1, Column::kStatus));
    EXPECT_EQ(Shown(dialog, 1, Column::kPassword), "*******");
    SelectRows(dialog, {1});
    dialog.findChild<QPushButton*>("applyToAll")->click();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kAdminId), "root") << row;
        EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kPassword), "secret1") << row;
        EXPECT_EQ(dialog.Grid()->GetItemText(row, Column::kStatus), "Ready") << row;
        // Edits and copies keep the row's stripe in every cell.
        const QColor stripe = row % 2 == 0 ? QColor(220, 227, 229) : QColor(Qt::white);
        for (int column = 0; column < 6; ++column) {
            EXPECT_EQ(dialog.Grid()->Model()->CellAt(row, column)->backColour, stripe)
                << row << "," << column;
        }
    }
}

// Every row's password is checked before the folder dialog, one message per click with an "Error"
// caption. Row 0's quote is reported before row 1's empty password, so the checks go through the
// rows in turn. When the folder dialog is cancelled, no run starts and no last folder is stored.
TEST_F(ConfigDialogs, ExtractionChecksEveryPasswordBeforeAskingForTheFolder) {
    const struct {
        const char* passwords[2];
        const char* message;
    } cases[] = {
        {{"", "good1"}, "Enter the password for cam-0."},
        {{"good1", ""}, "Enter the password for cam-1."},
        {{"good1", "pa;ss"}, "Quotation marks (\" and ') and semicolons (;) cannot be used here."},
        {{"it's", ""}, "Quotation marks (\" and ') and semicolons (;) cannot be used here."},
        {{"good1", "a\"b"}, "Quotation marks (\" and ') and semicolons (;) cannot be used here."},
    };
    CExtractionDlg dialog(Parts(), Folders(), RowsOfModels({"CAM-A", "CAM-B"}));
    AnswerFolderDialogs(dialog, QDialog::Rejected);
    Show(dialog);
    for (const auto& c : cases) {
        for (int row = 0; row < 2; ++row) {
            Type(dialog, row, Column::kPassword, c.passwords[row]);
        }
        prompter.shown.clear();
        prompter.captions.clear();
        dialog.findChild<QPushButton*>("extract")->click();
        ASSERT_EQ(prompter.shown.size(), 1u) << c.message;
        EXPECT_EQ(prompter.shown[0], c.message);
        EXPECT_EQ(prompter.captions[0], "Error");
    }
    EXPECT_EQ(folderDialogs, 0);
    EXPECT_TRUE(chooser.titles.empty());

    // Cancel in the folder dialog ends it without a run.
    Type(dialog, 1, Column::kPassword, "good2");
    Type(dialog, 0, Column::kPassword, "good1");
    prompter.shown.clear();
    dialog.findChild<QPushButton*>("extract")->click();
    EXPECT_EQ(folderDialogs, 1);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_FALSE(dialog.Running());
    EXPECT_TRUE(folders.last.empty());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("extract")->isEnabled());
}

TEST_F(ConfigDialogsLab, AnExtractionRunRefusesInputAndLeavesOnlyClose) {
    std::vector<DeviceRow> rows = StartCameras(1);
    CExtractionDlg dialog(Parts(), Folders(), rows);
    AnswerFolderDialogs(dialog, QDialog::Accepted);
    Show(dialog);
    TypeCredentials(dialog, 0);
    // The camera's firmware has no version: it is probed, then not supported.
    cameras[0]->Serve("/qvaccget.asp", {200, "OK", "text/plain", "IsAuth=1\r\nIsLimit=0\r\n"});
    cameras[0]->Hold();
    dialog.findChild<QPushButton*>("extract")->click();
    // Accepting the folder dialog stores the dated folder as last before the run starts.
    EXPECT_EQ(folders.last, data / "Nodaris" / "20261213");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Shown(dialog, 0, Column::kStatus) == "Working"; }, 10000));
    ExpectRunRefusesInput(dialog, {"extract", "applyToAll", "ipFilter", "cancel"});

    cameras[0]->Release();
    WaitForRun(dialog);
    EXPECT_EQ(Shown(dialog, 0, Column::kStatus),
              "Not supported: this firmware version cannot save its settings.");
    EXPECT_EQ(cameras[0]->Requests("/qvaccget.asp").size(), 1u);
    EXPECT_EQ(cameras[0]->RequestCount(), 1u);
    // After the run only Cancel remains enabled, and Escape still does not close the dialog.
    for (const char* name : {"extract", "applyToAll", "ipFilter"}) {
        EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(dialog.findChild<QPushButton*>("cancel")->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ConfigDialogs, ApplyRefusesACameraAtTheFactoryAddressWithAnEmptyDialog) {
    std::vector<DeviceRow> rows = RowsOfModels({"CAM-A", "CAM-B"});
    inet_pton(AF_INET, "10.20.30.40", &rows[1].packet.info.ipAddress);
    CApplyDlg dialog(Parts(), Folders(), rows);
    Show(dialog);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], EnglishTexts().GetText("ApplyDlg", "NotUseDefaultIP"));
    EXPECT_EQ(prompter.captions[0], "Error");
    EXPECT_EQ(dialog.Grid()->Model()->columnCount(), 0);
    EXPECT_EQ(dialog.Grid()->GetItemCount(), 0);
    for (const char* name : {"apply", "applyToAll", "load", "loadOk", "ipFilter"}) {
        EXPECT_EQ(dialog.findChild<QWidget*>(name), nullptr) << name;
    }
    EXPECT_FALSE(fs::exists(data / "Nodaris_auto_log.txt"));
    dialog.findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ConfigDialogs, ApplyChecksEveryRowBeforeTheFolderAndRefusesAFolderWithoutSets) {
    fs::create_directories(data);
    // An earlier log is left in the data folder. Showing the dialog must empty it.
    std::ofstream(data / "Nodaris_auto_log.txt") << "an earlier run's trace";
    CApplyDlg dialog(Parts(), Folders(), RowsOfModels({"CAM-A", "CAM-B"}));
    AnswerFolderDialogs(dialog, QDialog::Accepted);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Apply Settings");
    EXPECT_EQ(Shown(dialog, 1, Column::kStatus), "Ready");
    EXPECT_EQ(dialog.Grid()->columnWidth(Column::kStatus), 155);
    EXPECT_EQ(fs::file_size(data / "Nodaris_auto_log.txt"), 0u);
    EXPECT_FALSE(dialog.findChild<QPushButton*>("load")->isVisible());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("loadOk")->isVisible());

    // The rows are checked in turn before the folder dialog. Row 0's quoted password is reported
    // before row 1's empty ID.
    const struct {
        const char* ids[2];
        const char* passwords[2];
        const char* message;
    } cases[] = {
        {{"", "admin"}, {"", "pw"}, "Enter the administrator ID."},
        {{"admin", "admin"}, {"pw", ""}, "Enter the administrator password."},
        {{"admin", ""},
         {"p'w", "pw"},
         "Quotation marks (\" and ') and semicolons (;) cannot be used here."},
    };
    for (const auto& c : cases) {
        for (int row = 0; row < 2; ++row) {
            Type(dialog, row, Column::kAdminId, c.ids[row]);
            Type(dialog, row, Column::kPassword, c.passwords[row]);
        }
        prompter.shown.clear();
        prompter.captions.clear();
        dialog.findChild<QPushButton*>("apply")->click();
        ASSERT_EQ(prompter.shown.size(), 1u) << c.message;
        EXPECT_EQ(prompter.shown[0], c.message);
        EXPECT_EQ(prompter.captions[0], "Error");
    }
    EXPECT_EQ(folderDialogs, 0);

    // The dated folder is new and empty: nothing to load, nothing runs.
    for (int row = 0; row < 2; ++row) {
        Type(dialog, row, Column::kAdminId, "admin");
        Type(dialog, row, Column::kPassword, "pw");
    }
    prompter.shown.clear();
    prompter.captions.clear();
    dialog.findChild<QPushButton*>("apply")->click();
    EXPECT_EQ(folderDialogs, 1);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], EnglishTexts().GetText("ApplyDlg", "LoadFail"));
    EXPECT_EQ(prompter.captions[0], "Load Settings");
    EXPECT_FALSE(dialog.Running());
    EXPECT_EQ(Shown(dialog, 0, Column::kStatus), "Ready");
}

TEST_F(ConfigDialogs, ApplyWarnsEachTimeTheIpFilterBoxIsSet) {
    CApplyDlg dialog(Parts(), Folders(), RowsOfModels({"CAM-A"}));
    Show(dialog);
    auto* ipFilter = dialog.findChild<QCheckBox*>("ipFilter");
    EXPECT_FALSE(ipFilter->isChecked());
    // The clicks check, uncheck and check the box, so the warning appears only twice, each time
    // with the caption "Confirm".
    for (int click = 0; click < 3; ++click) {
        ipFilter->click();
    }
    const std::string warning = EnglishTexts().GetText("ApplyDlg", "WarnningIpFilter");
    EXPECT_EQ(prompter.shown, std::vector<std::string>(2, warning));
    EXPECT_EQ(prompter.captions, std::vector<std::string>(2, "Confirm"));
}

// The sets are saved as K, then A, and the state dialog lists them as A, then K. A load from a
// folder without sets shows an error and moves the current folder to it. The last folder and the
// loaded sets stay as they were, so the list is unchanged.
TEST_F(ConfigDialogs, HiddenLoadReplacesTheSetsOnlyFromAFolderWithSetsAndTheStateListsThem) {
    const fs::path saved = data / "saved";
    SaveSet(saved, "CAM-K");
    SaveSet(saved, "CAM-A");
    fs::create_directories(data / "empty");
    CApplyDlg dialog(Parts(), Folders(), RowsOfModels({"CAM-A"}));
    QStringList models;
    QString path;
    // Each state dialog's model list and path are read and Accepted is returned without showing
    // it.
    dialog.execChildDialog = [&](QDialog& child) {
        EXPECT_EQ(child.windowTitle(), "Loaded Settings");
        models.clear();
        auto* list = child.findChild<QListWidget*>("models");
        for (int i = 0; i < list->count(); ++i) {
            models.push_back(list->item(i)->text());
        }
        path = child.findChild<QLineEdit*>("path")->text();
        return QDialog::Accepted;
    };
    Show(dialog);

    chooser.answer = saved.string();
    dialog.findChild<QPushButton*>("load")->click();
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(folders.last, saved);
    dialog.findChild<QPushButton*>("loadOk")->click();
    EXPECT_EQ(models, QStringList({"CAM-A", "CAM-K"}));
    EXPECT_EQ(path, Path(saved));

    // A folder without sets is refused and the loaded sets stay.
    chooser.answer = (data / "empty").string();
    dialog.findChild<QPushButton*>("load")->click();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "No saved settings were found in the chosen folder.");
    EXPECT_EQ(prompter.captions[0], "Error");
    EXPECT_EQ(folders.current, data / "empty");
    EXPECT_EQ(folders.last, saved);
    dialog.findChild<QPushButton*>("loadOk")->click();
    EXPECT_EQ(models, QStringList({"CAM-A", "CAM-K"}));
}

TEST_F(ConfigDialogsLab, ApplyRunsRowsInTurnAndOffersApplyAgainAfterAFailedTransferAtTheEnd) {
    const fs::path saved = data / "saved";
    SaveSet(saved, "CAM-K");
    // Only a CAM-K set exists, and it is offered as the last folder when the folder dialog is
    // accepted.
    folders.last = saved;
    std::vector<DeviceRow> rows = StartCameras(3);
    SetFieldText(rows[2].packet.info.model, "CAM-B");  // no set of its model
    // Cameras 0 and 1 accept the settings request and the upload. Camera 1 also answers the access
    // page and is held, so the run stops at row 1 after row 0 has already failed.
    for (int i = 0; i < 2; ++i) {
        cameras[i]->Serve("/cgi-bin/admin/qvcamset.cgi", {200, "OK", "text/plain", "OK"});
        // Stored, but without the size the check needs.
        cameras[i]->Serve("/goform/admin/fileUpload", {200, "OK", "text/html", "Upload done"});
    }
    cameras[1]->Serve("/qvaccget.asp", {200, "OK", "text/plain", "IsAuth=1\r\nIsLimit=0\r\n"});
    cameras[1]->Hold();
    CApplyDlg dialog(Parts(), Folders(), rows);
    AnswerFolderDialogs(dialog, QDialog::Accepted);
    Show(dialog);
    for (int row = 0; row < 3; ++row) {
        TypeCredentials(dialog, row);
    }
    dialog.findChild<QPushButton*>("apply")->click();
    const QString transferFailed = "Failed: the configuration file could not be transferred.";
    // Rows run one after another: row 0 has its final status while row 1 works and row 2 is still
    // Ready.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Shown(dialog, 0, Column::kStatus) == transferFailed &&
                   Shown(dialog, 1, Column::kStatus) == "Working";
        },
        10000));
    // The failed transfer offers Apply again only once the run is over.
    ExpectRunRefusesInput(dialog, {"apply", "applyToAll", "load", "loadOk", "ipFilter", "cancel"});
    EXPECT_EQ(Shown(dialog, 2, Column::kStatus), "Ready");

    cameras[1]->Release();
    WaitForRun(dialog);
    // Row 2 has no set of its model, so its camera is never contacted. After the run every control
    // is enabled again, and the log records the failed upload size check.
    EXPECT_EQ(Shown(dialog, 1, Column::kStatus), transferFailed);
    EXPECT_EQ(Shown(dialog, 2, Column::kStatus), "No saved settings for this model");
    EXPECT_EQ(cameras[2]->RequestCount(), 0u);
    EXPECT_EQ(cameras[0]->Requests("/goform/admin/fileUpload").size(), 1u);
    for (const char* name : {"apply", "applyToAll", "load", "loadOk", "ipFilter", "cancel"}) {
        EXPECT_TRUE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
    }
    std::ostringstream log;
    log << std::ifstream(data / "Nodaris_auto_log.txt").rdbuf();
    EXPECT_NE(log.str().find("CheckUploadFileSize Error \r\n"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace vistrel
