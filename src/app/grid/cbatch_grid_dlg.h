#pragma once

// What the batch dialogs share: a top text, a grid with one chosen camera per
// row, a row of buttons, and one batch run at a time whose statuses reach the
// grid. While a run works, the buttons, the grid's editing and the close box
// are refused; Enter and Escape never close the dialog.

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/common/cconsistence_dlg.h"
#include "app/grid/grid_updates.h"
#include "batch/batch_runner.h"
#include "discovery/device_list.h"
#include "frontend/lang_ini.h"
#include "frontend/prompter.h"
#include "security/camera_job.h"
#include "security/text_key.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vistrel {

class CMyListCtrl;
class QtRowReporter;

// What a batch dialog needs from the program: texts, messages and the way
// its jobs reach cameras (tests give an opener there).
struct BatchDialogParts {
    const CLangIni& lang;
    IPrompter& prompter;
    JobAccess access;
};

class CBatchGridDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    // The columns every batch grid starts with.
    enum CameraColumn { kModel, kMac, kServerName, kIpType, kIpAddress, kCameraColumns };
    struct GridColumn {
        const char* key;  // heading, in the dialog's section
        int width;
    };

    CMyListCtrl* Grid() const { return grid_; }
    // The dialog's copies of the cameras, in grid order.
    const std::vector<DeviceRow>& Cameras() const { return cameras_; }
    bool Running() const { return running_; }

    // Shows a dialog the batch dialog opens modally (a folder, a state);
    // tests work it instead and return its result.
    std::function<int(QDialog&)> execChildDialog;

  public slots:
    // The close box comes here too: refused while a run works.
    void reject() override;

  signals:
    // A row's job ended; its status and tooltip are in the grid.
    void rowFinished(int row, vistrel::RowOutcome outcome);
    // The run ended and the dialog takes input again.
    void runFinished();

  protected:
    // The heading texts and top message come from section; no messageKey:
    // no top message.
    CBatchGridDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras, const char* section,
                  const char* messageKey, QWidget* parent);

    // The camera columns, then columns, and a row per camera with its camera
    // cells filled. Run statuses go to statusColumn, their keys shown as
    // statusText gives them and the row's detail as the cell's tooltip.
    void BuildGrid(std::span<const GridColumn> columns, int statusColumn,
                   GridUpdates::KeyText statusText);
    // For grids that do not start with the camera columns: exactly columns,
    // headed from headingSection, and one row per camera for the dialog to fill.
    void BuildOwnGrid(std::span<const GridColumn> columns, const char* headingSection,
                      int statusColumn, GridUpdates::KeyText statusText);
    // Even rows get even, odd rows odd as background; edits and run statuses
    // keep it.
    void StripeRows(const QColor& even, const QColor& odd);
    // A line under the top message.
    void AddNote(const QString& text);
    // A button of the bottom row; disabled while a run works.
    QPushButton* AddButton(const char* key, const char* objectName);
    // The last of the bottom row: closes the dialog.
    void AddCancelButton(const char* key);
    // A check box left of the buttons; disabled while a run works.
    QCheckBox* AddCheckBox(const QString& text, const char* objectName);

    QString Text(const char* section, const char* key) const;
    // An error box; backslash-n pairs in the text are line breaks.
    void ShowError(TextKey key, const std::string& caption = {});
    // A message with an OK button, its text's first "%s" or "%d" replaced by
    // argument when one is given.
    void ShowMessage(TextKey text, TextKey caption, IPrompter::Icon icon,
                     const std::optional<std::string>& argument = std::nullopt);
    // A question with Yes and No; true for Yes.
    bool AskYesNo(TextKey text, TextKey caption);
    // Shows the grid's edits refused by length: column to its "Message" key.
    void CheckCredentialLengths(std::map<int, const char*> refusalKeys);

    void SetChoices(int row, int column, const QStringList& choices, const QString& current);
    void SetMaskedEdit(int row, int column);
    // Changes the text only; a choice cell's list stays.
    void SetCellText(int row, int column, const QString& text);
    bool CellIs(int row, int column, const QString& text) const;
    std::string CellText(int row, int column) const;

    // The first selected row, or none after telling the installer to select one.
    std::optional<int> RequireSelection();
    // Copies the columns of row from to every row.
    void CopyToAllRows(int from, std::span<const int> columns);

    void ClearStatus(int row);
    void MarkError(int row);
    // One run of the jobs for rows 0..jobs.size()-1.
    void StartRun(std::vector<BatchJob> jobs,
                  BatchConcurrency concurrency = BatchConcurrency::AllAtOnce());
    // The dialog's result; through execChildDialog when set.
    int ExecChild(QDialog& dialog);

    DeviceRow& Camera(int row) { return cameras_[static_cast<size_t>(row)]; }
    const JobAccess& Access() const { return parts_.access; }

    void keyPressEvent(QKeyEvent* event) override;

  private:
    void InsertColumns(std::span<const GridColumn> columns, const char* headingSection);
    void InsertRowsAndReporter(int statusColumn, GridUpdates::KeyText statusText);
    void FillCameraCells(int row, const ServerInfo& info);
    void SetRunning(bool running);
    void OnRunFinished();

    BatchDialogParts parts_;
    std::vector<DeviceRow> cameras_;
    const char* section_;
    int statusColumn_ = 0;
    bool running_ = false;

    QVBoxLayout* layout_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    CMyListCtrl* grid_ = nullptr;
    std::vector<QWidget*> runLocked_;  // the buttons and check boxes
    QtRowReporter* reporter_ = nullptr;
    // Last: its destructor stops and joins the workers before the grid and
    // the reporter they report to (children) are deleted.
    BatchRunner runner_;
};

}  // namespace vistrel
