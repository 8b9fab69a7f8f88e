/*
 * Runs firmware upgrades and version queries on a grid of chosen cameras, each row with its own
 * admin ID and masked password. A timer rechecks the rows every tick and enables the two action
 * buttons only while no run is going and PasswordsAllowUpgradeActions accepts them. Both actions
 * check the rows with CheckUpgradeStart, build one job per camera and pass them through Run, which
 * wraps each job to record that it began and to route its progress through UpgradeRowProgress.
 * During a run the caption blinks; the run's end restores the caption and buttons, and closing is
 * refused until then.
 */
#include "app/upgrade/cupgrade_dlg.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/common/qt_text.h"
#include "app/config/cextraction_dlg.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_updates.h"
#include "frontend/app_texts.h"
#include "frontend/upgrade_texts.h"

namespace vistrel {

namespace {

// The password column takes the rest of the width.
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"Model", 80},    {"Mac", 90},     {"IP", 90},      {"ServerName", 80},
    {"Progress", 70}, {"Status", 225}, {"AdminID", 80}, {"Password", 100},
};
// Apply All copies only the credentials; camera details stay with their row.
constexpr int kCredentialColumns[] = {CUpgradeDlg::kAdminId, CUpgradeDlg::kPassword};
// The %s takes the option name chosen in ConfirmOptions, such as clearcfg.
constexpr const char* kOptionConfirmText =
    " %s will execute after update completing. Are you sure want to continue?";
// Status keys never hold a line break: one separates a key from its detail.
constexpr char kDetailMark = '\n';

// Splits at the first mark: "Key\nText" gives key "Key" and detail "Text", and a code with no mark
// is all key with an empty detail.
std::pair<std::string_view, std::string_view> SplitAtMark(std::string_view text) {
    const size_t mark = text.find(kDetailMark);
    if (mark == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, mark), text.substr(mark + 1)};
}

// What a job says about its row, as the grid shows it: the percent goes to
// the row's bar, kept within 0..100; the status goes with its detail as one
// code, turned into text on the UI thread. Details are not tooltips here:
// they come from cameras and are shown only as the status's own text.
class UpgradeRowProgress final : public IRowProgress {
  public:
    UpgradeRowProgress(IRowProgress& runner, GridUpdates& updates, int row)
        : runner_(runner), updates_(updates), row_(row) {}

    void Update(const RowUpdate& update) override {
        // The percent skips the runner and goes straight to this row's progress cell.
        if (update.percent >= 0) {
            updates_.PostPercent(row_, CUpgradeDlg::kProgress, std::min(update.percent, 100));
        }
        if (!update.statusKey.empty()) {
            std::string code = update.statusKey;
            if (!update.detail.empty()) {
                // A key "Failed" with detail "timeout" becomes "Failed\ntimeout", which StatusText
                // later splits back at the mark.
                code += kDetailMark + update.detail;
            }
            // The runner gets only the joined code, with an empty detail and a percent of -1,
            // which this class itself treats as no percent.
            runner_.Update({std::move(code), {}, -1});
        }
    }

  private:
    IRowProgress& runner_;
    GridUpdates& updates_;
    int row_;
};

}  // namespace

CUpgradeDlg::CUpgradeDlg(BatchDialogParts parts, UpgradeDlgParts upgrade,
                         std::vector<DeviceRow> cameras, QWidget* parent)
    : CBatchGridDlg(parts, std::move(cameras), kSection, nullptr, parent),
      lang_(parts.lang),
      prompter_(parts.prompter),
      upgrade_(std::move(upgrade)) {
    setObjectName("upgradeDlg");
    // Status cells hold codes, and the grid turns them into text through StatusText, so a detail
    // lasts until it is displayed.
    BuildOwnGrid(kColumns, kSection, kStatus,
                 [this](const std::string& code) { return StatusText(code); });
    Grid()->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        FillRow(row);
        // Each row gets one flag, created once and handed to that row's upgrade job in every run.
        upgraded_.push_back(std::make_shared<std::atomic<bool>>(false));
    }
    StripeRows(CExtractionDlg::EvenRowColour(), Qt::white);
    CheckCredentialLengths({{kAdminId, "ShortId"}, {kPassword, "ShortPassword"}});
    AddActionGroups();
    connect(AddButton("ApplyAll", "applyToAll"), &QPushButton::clicked, this,
            &CUpgradeDlg::OnApplyToAll);
    AddCancelButton("Close");
    connect(this, &CBatchGridDlg::runFinished, this, &CUpgradeDlg::OnRunEnded);
    connect(this, &CBatchGridDlg::rowFinished, this, &CUpgradeDlg::OnRowEnded);
    // It is saved before any blinking, so OnRunEnded can put the title back.
    savedCaption_ = windowTitle();

    // The actions wait until every row has a usable password.
    UpdateActionButtons();
    buttonTimer_ = new QTimer(this);
    connect(buttonTimer_, &QTimer::timeout, this, &CUpgradeDlg::UpdateActionButtons);
    // Polling lets the buttons follow edits to the password cells without a signal from each cell.
    buttonTimer_->start(kTimerMs);
    captionTimer_ = new QTimer(this);
    connect(captionTimer_, &QTimer::timeout, this, &CUpgradeDlg::BlinkCaption);
    if (!upgrade_.logPath.empty()) {
        // Without a log path, log_ stays empty and goes that way into every run's options.
        log_ = UpgradeLog::Open(upgrade_.logPath);
    }
}

void CUpgradeDlg::FillRow(int row) {
    const UpgradeCamera camera = UpgradeCameraFrom(Cameras()[static_cast<size_t>(row)]);
    Grid()->SetItemText(row, kModel, Q(camera.model));
    Grid()->SetItemText(row, kMac, Q(camera.mac));
    Grid()->SetItemText(row, kIp, Q(camera.ipText));
    Grid()->SetItemText(row, kServerName, Q(camera.serverName));
    Grid()->SetProgress(row, kProgress);
    Grid()->SetItemText(row, kStatus, Text(kSection, "Ready"));
    Grid()->SetEdit(row, kAdminId);
    SetMaskedEdit(row, kPassword);
}

void CUpgradeDlg::AddActionGroups() {
    auto* groups = new QHBoxLayout;
    startUpdate_ =
        AddActionGroup(*groups, "Title", OptionsNote(), "ButtonUpgradeStart", "startUpdate");
    getVersion_ = AddActionGroup(*groups, "VersionConfirm", Text(kSection, "VersionString"),
                                 "VersionConfirm", "getVersion");
    connect(startUpdate_, &QPushButton::clicked, this, &CUpgradeDlg::OnStartUpdate);
    connect(getVersion_, &QPushButton::clicked, this, &CUpgradeDlg::OnGetVersion);
    // Between the grid and the row of buttons, which is the layout's last item.
    auto* box = qobject_cast<QBoxLayout*>(layout());
    box->insertLayout(box->count() - 1, groups);
}

QPushButton* CUpgradeDlg::AddActionGroup(QBoxLayout& groups, const char* titleKey,
                                         const QString& note, const char* buttonKey,
                                         const char* objectName) {
    auto* group = new QGroupBox(Text(kSection, titleKey), this);
    auto* lines = new QVBoxLayout(group);
    auto* text = new QLabel(note, group);
    text->setObjectName(QString(objectName) + "Note");
    text->setWordWrap(true);
    lines->addWidget(text);
    // Enabled by the password rule, not by the base's run lock.
    auto* button = new QPushButton(Text(kSection, buttonKey), group);
    button->setObjectName(objectName);
    // This keeps the button from becoming the dialog's default button when it takes focus.
    button->setAutoDefault(false);
    lines->addWidget(button, 0, Qt::AlignRight);
    groups.addWidget(group, 1);
    return button;
}

QString CUpgradeDlg::OptionsNote() const {
    QString note = Text(kSection, "UpdateInfoString");
    // Here clearcfg excludes nconfsave, while noreboot is added on its own: clear plus no reboot
    // gives " [clearcfg] [noreboot]".
    if (upgrade_.switches.clearConfig) {
        note += " [clearcfg]";
    } else if (upgrade_.switches.keepNetworkConfig) {
        note += " [nconfsave]";
    }
    if (upgrade_.switches.noReboot) {
        note += " [noreboot]";
    }
    return note;
}

QString CUpgradeDlg::StatusText(const std::string& code) const {
    const auto [key, detail] = SplitAtMark(code);
    return Q(UpgradeStatusText(key, detail, lang_));
}

std::vector<UpgradeCamera> CUpgradeDlg::RowCameras() const {
    std::vector<UpgradeCamera> cameras;
    cameras.reserve(Cameras().size());
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        UpgradeCamera camera = UpgradeCameraFrom(Cameras()[static_cast<size_t>(row)]);
        // Credentials are read from the cells at call time, so each check and each job sees the
        // latest edits.
        camera.adminId = CellText(row, kAdminId);
        camera.password = CellText(row, kPassword);
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

std::optional<std::vector<UpgradeCamera>> CUpgradeDlg::CheckedCameras() {
    std::vector<UpgradeCamera> cameras = RowCameras();
    if (const auto refusal = CheckUpgradeStart(cameras)) {
        // The factory password is to be changed first, not an input error.
        const auto icon = refusal->key.key == "SecurityPwdInvalid" ? IPrompter::Icon::Exclamation
                                                                   : IPrompter::Icon::Error;
        ShowMessage(refusal->key, MessageKey("Error"), icon, refusal->argument);
        return std::nullopt;
    }
    return cameras;
}

void CUpgradeDlg::UpdateActionButtons() {
    // Because Running() is tested first, the password check is skipped while a run goes.
    const bool allowed = !Running() && PasswordsAllowUpgradeActions(RowCameras());
    startUpdate_->setEnabled(allowed);
    getVersion_->setEnabled(allowed);
}

void CUpgradeDlg::OnApplyToAll() {
    if (const auto from = RequireSelection()) {
        CopyToAllRows(*from, kCredentialColumns);
    }
}

void CUpgradeDlg::OnGetVersion() {
    // This is also guarded here, since a click can arrive before the next timer tick disables the
    // button.
    if (Running()) {
        return;
    }
    auto cameras = CheckedCameras();
    if (!cameras) {
        return;
    }
    std::vector<BatchJob> jobs;
    for (UpgradeCamera& camera : *cameras) {
        jobs.push_back(
            MakeVersionJob(std::move(camera), Access(), std::make_shared<VersionResult>()));
    }
    Run(std::move(jobs));
}

void CUpgradeDlg::OnStartUpdate() {
    if (Running()) {
        return;
    }
    auto cameras = CheckedCameras();
    if (!cameras) {
        return;
    }
    const auto folder = upgrade_.folderChooser.ChooseFolder(this, Text(kSection, "UpgradePopup"));
    // Cancelling the folder choice or answering No to the option question ends here, before any
    // job is made.
    if (!folder || !ConfirmOptions()) {
        return;
    }
    const UpgradeOptions options = OptionsFor(*folder);
    // One gate per run: its uploads share the slots.
    const auto gate = std::make_shared<TransferGate>();
    std::vector<BatchJob> jobs;
    for (size_t row = 0; row < cameras->size(); ++row) {
        // The same row indexes cameras and upgraded_; both have one entry per grid row.
        BatchJob upgrade =
            MakeUpgradeJob(std::move((*cameras)[row]), options, Access(), {gate, upgraded_[row]},
                           std::make_shared<UpgradeResult>());
        // A row ending in a stopped run wakes the rows still queued for a slot.
        jobs.push_back([upgrade = std::move(upgrade), gate](size_t index, const CancelToken& cancel,
                                                            IRowProgress& progress) {
            const RowOutcome outcome = upgrade(index, cancel, progress);
            if (cancel.Cancelled()) {
                gate->Interrupt();
            }
            return outcome;
        });
    }
    Run(std::move(jobs));
}

UpgradeOptions CUpgradeDlg::OptionsFor(std::filesystem::path folder) const {
    UpgradeOptions options;
    // Every option comes from the dialog's switches and access settings, the same for all rows.
    options.ipv4Only = Access().ipv4Only;
    options.firmwareFolder = std::move(folder);
    options.log = log_;
    options.clearCfg = upgrade_.switches.clearConfig;
    options.nconfSave = upgrade_.switches.keepNetworkConfig;
    options.noReboot = upgrade_.switches.noReboot;
    return options;
}

bool CUpgradeDlg::ConfirmOptions() {
    // Clearing the settings takes precedence over keeping the network ones.
    const char* option = upgrade_.switches.clearConfig         ? "clearcfg"
                         : upgrade_.switches.keepNetworkConfig ? "nconfsave"
                                                               : nullptr;
    // Without clearcfg or nconfsave nothing is asked, so noreboot alone needs no Yes.
    if (option == nullptr) {
        return true;
    }
    return prompter_.Show(FormatText(kOptionConfirmText, option),
                          lang_.GetText(kSection, "TitleUpdate"), IPrompter::Icon::Question,
                          IPrompter::Buttons::YesNo);
}

void CUpgradeDlg::Run(std::vector<BatchJob> jobs) {
    // A fresh flag vector per run is shared with its jobs by pointer, so OnRowEnded reads the
    // flags of the latest run.
    began_ = std::make_shared<std::vector<std::atomic<bool>>>(jobs.size());
    std::vector<BatchJob> shown;
    shown.reserve(jobs.size());
    // The jobs outlive this class's members (the base joins them): they hold
    // shared copies and the grid's updates, which the base outlives too.
    for (BatchJob& job : jobs) {
        // Each wrapper marks its row as begun before running the job, so a row whose job never ran
        // still reads false in OnRowEnded; the run index equals the grid row because jobs are
        // built in row order.
        shown.push_back([job = std::move(job), began = began_, &updates = Grid()->Updates()](
                            size_t row, const CancelToken& cancel, IRowProgress& progress) {
            (*began)[row] = true;
            UpgradeRowProgress rowProgress(progress, updates, static_cast<int>(row));
            return job(row, cancel, rowProgress);
        });
    }
    StartRun(std::move(shown));
    // If StartRun did not start a run, the caption and buttons are left as they were.
    if (!Running()) {
        return;
    }
    UpdateActionButtons();
    captionShown_ = false;
    captionTimer_->start(kTimerMs);
}

void CUpgradeDlg::BlinkCaption() {
    // After Run resets the flag, the first tick shows the Progressing text and the next blanks the
    // title, alternating until OnRunEnded stops the timer.
    captionShown_ = !captionShown_;
    setWindowTitle(captionShown_ ? Text(kSection, "Progressing") : QString());
}

void CUpgradeDlg::OnRowEnded(int row, RowOutcome outcome) {
    // A row that failed without its job beginning got no thread.
    if (outcome == RowOutcome::kFailed && began_ && !(*began_)[static_cast<size_t>(row)]) {
        // began_ is null before the first Run; a failure reported for a row whose job never began
        // replaces that row's status.
        SetCellText(row, kStatus, Text(kSection, "ThreadCreateFail"));
    }
}

void CUpgradeDlg::OnRunEnded() {
    captionTimer_->stop();
    setWindowTitle(savedCaption_);
    UpdateActionButtons();
}

void CUpgradeDlg::reject() {
    if (Running()) {
        // Closing is refused while a run goes, and the timers and log are left as they are.
        return;
    }
    buttonTimer_->stop();
    // The log is released only on close, so every run in this dialog writes to the same one.
    log_.reset();
    CBatchGridDlg::reject();
}

}  // namespace vistrel
