#pragma once

#include <QString>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/folder_chooser.h"
#include "app/grid/cbatch_grid_dlg.h"
#include "upgrade/upgrade_job.h"
#include "upgrade/upgrade_sequence.h"

class QBoxLayout;
class QPushButton;
class QTimer;

namespace vistrel {

// The start-up switches that change what follows a firmware change.
struct UpgradeSwitches {
    bool clearConfig = false;        // "CLEARCFG"
    bool keepNetworkConfig = false;  // "NCONFSAVE"
    bool noReboot = false;           // "NOREBOOT"
};

// What the upgrade dialog needs besides the batch parts.
struct UpgradeDlgParts {
    IFolderChooser& folderChooser;
    UpgradeSwitches switches;
    // Emptied when the dialog opens; empty path: no log.
    std::filesystem::path logPath;
};

// "Upgrade": the chosen cameras' firmware versions, and their firmware
// upgraded from the files of a folder. Every row needs a usable password
// before either action is offered; a run works all rows at once and cannot
// be left until its last row has ended. A camera upgraded once is left alone
// by later runs of the same dialog.
class CUpgradeDlg : public CBatchGridDlg {
    Q_OBJECT
  public:
    enum Column { kModel, kMac, kIp, kServerName, kProgress, kStatus, kAdminId, kPassword };
    static constexpr const char* kSection = "UpgradeDlg";
    static constexpr int kTimerMs = 500;

    CUpgradeDlg(BatchDialogParts parts, UpgradeDlgParts upgrade, std::vector<DeviceRow> cameras,
                QWidget* parent = nullptr);

    // The row's status as shown: a status key of the run, with its detail
    // behind a line break when the text is made from it.
    QString StatusText(const std::string& code) const;

  public slots:
    void OnApplyToAll();
    void OnGetVersion();
    void OnStartUpdate();
    // The close box comes here too: refused while a run works.
    void reject() override;

  private:
    void AddActionGroups();
    // A group box with a note and an action button, added to groups.
    QPushButton* AddActionGroup(QBoxLayout& groups, const char* titleKey, const QString& note,
                                const char* buttonKey, const char* objectName);
    QString OptionsNote() const;
    void FillRow(int row);
    // The rows as the run would take them, credentials from the grid.
    std::vector<UpgradeCamera> RowCameras() const;
    // The cameras of a run, or none once the first refused row was shown.
    std::optional<std::vector<UpgradeCamera>> CheckedCameras();
    bool ConfirmOptions();
    UpgradeOptions OptionsFor(std::filesystem::path folder) const;
    void Run(std::vector<BatchJob> jobs);
    void UpdateActionButtons();
    void BlinkCaption();
    void OnRunEnded();
    void OnRowEnded(int row, RowOutcome outcome);

    const CLangIni& lang_;
    IPrompter& prompter_;
    UpgradeDlgParts upgrade_;
    std::shared_ptr<UpgradeLog> log_;
    QString savedCaption_;
    bool captionShown_ = false;
    // Rows whose job began in the latest run; shared with its jobs.
    std::shared_ptr<std::vector<std::atomic<bool>>> began_;
    // Per row: its camera was upgraded; outlives the runs.
    std::vector<std::shared_ptr<std::atomic<bool>>> upgraded_;
    QPushButton* startUpdate_ = nullptr;
    QPushButton* getVersion_ = nullptr;
    QTimer* buttonTimer_ = nullptr;
    QTimer* captionTimer_ = nullptr;
};

}  // namespace vistrel
