#pragma once

// What the batch dialogs share: a top text, a grid with one chosen camera per
// row, a row of buttons, and one batch run at a time whose statuses reach the
// grid. While a run works, the buttons, the grid's editing and the close box
// are refused; Enter and Escape never close the dialog.

#include <QString>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cconsistence_dlg.h"
#include "app/core/lang_ini.h"
#include "app/grid_updates.h"
#include "app/prompter.h"
#include "batch/batch_runner.h"
#include "discovery/device_list.h"
#include "security/camera_job.h"
#include "security/text_key.h"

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

  public slots:
    // The close box comes here too: refused while a run works.
    void reject() override;

  signals:
    // A row's job ended; its status and tooltip are in the grid.
    void rowFinished(int row, vistrel::RowOutcome outcome);
    // The run ended and the dialog takes input again.
    void runFinished();

  protected:
    // The heading texts and top message come from section.
    CBatchGridDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras, const char* section,
                  const char* messageKey, QWidget* parent);

    // The camera columns, then columns, and a row per camera with its camera
    // cells filled. Run statuses go to statusColumn, their keys shown as
    // statusText gives them and the row's detail as the cell's tooltip.
    void BuildGrid(std::span<const GridColumn> columns, int statusColumn,
                   GridUpdates::KeyText statusText);
    // A line under the top message.
    void AddNote(const QString& text);
    // A button of the bottom row; disabled while a run works.
    QPushButton* AddButton(const char* key, const char* objectName);
    // The last of the bottom row: closes the dialog.
    void AddCancelButton(const char* key);

    QString Text(const char* section, const char* key) const;
    // An error box; backslash-n pairs in the text are line breaks.
    void ShowError(TextKey key, const std::string& caption = {});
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
    // One run of the jobs for rows 0..jobs.size()-1, all at once.
    void StartRun(std::vector<BatchJob> jobs);

    DeviceRow& Camera(int row) { return cameras_[static_cast<size_t>(row)]; }
    const JobAccess& Access() const { return parts_.access; }

    void keyPressEvent(QKeyEvent* event) override;

  private:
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
    std::vector<QPushButton*> buttons_;
    QtRowReporter* reporter_ = nullptr;
    // Last: its destructor stops and joins the workers before the grid and
    // the reporter they report to (children) are deleted.
    BatchRunner runner_;
};

}  // namespace vistrel
