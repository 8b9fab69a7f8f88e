/*
 * A base for batch dialogs, built in a fixed order. The constructor lays out the optional top
 * message, the grid and the bottom row. A subclass then calls BuildGrid or BuildOwnGrid, which add
 * the columns, one empty row per camera and the QtRowReporter that writes run statuses into the
 * grid. AddButton and AddCheckBox collect controls into runLocked_. StartRun hands the jobs and
 * the reporter to runner_ and locks the controls and grid editing. The reporter's runFinished
 * reaches OnRunFinished, which unlocks them again. Messages take their texts from parts_.lang and
 * show them through parts_.prompter.
 */
#include "app/grid/cbatch_grid_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/common/qt_text.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "app/grid/qt_row_reporter.h"
#include "discovery/device_row_format.h"
#include "frontend/app_texts.h"
#include "platform/network_adapters.h"
#include "security/password_policy.h"

namespace vistrel {

namespace {

// BuildGrid inserts these first, so their positions match CameraColumn: kModel is column 0 and
// kIpAddress is column 4.
constexpr CBatchGridDlg::GridColumn kCameraHeadings[] = {
    {"Model", 70}, {"Mac", 90}, {"ServerName", 80}, {"IpType", 50}, {"IpAddress", 90}};
// FillCameraCells shows "DHCP" only when ipType is 1; any other value shows "Static".
const QStringList kIpTypes{"Static", "DHCP"};
// Both ClearStatus and MarkError give the status cell these colours.
const QColor kStatusText(Qt::black);
const QColor kStatusBack(Qt::white);

}  // namespace

// Only the frame is built here. The grid has no columns or rows until a subclass calls BuildGrid
// or BuildOwnGrid, and cameras_ is the dialog's own list.
CBatchGridDlg::CBatchGridDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras,
                             const char* section, const char* messageKey, QWidget* parent)
    : CConsistenceDlg(parent), parts_(parts), cameras_(std::move(cameras)), section_(section) {
    setWindowTitle(Text(section, "Title"));
    layout_ = new QVBoxLayout(this);
    // With a null messageKey the grid becomes the layout's first widget, which moves where
    // AddNote's line lands.
    if (messageKey != nullptr) {
        auto* message =
            new QLabel(Q(ExpandLineBreaks(parts_.lang.GetText(section, messageKey))), this);
        message->setObjectName("message");
        message->setWordWrap(true);
        layout_->addWidget(message);
    }
    grid_ = new CMyListCtrl(this);
    grid_->setObjectName("grid");
    grid_->setShowGrid(true);
    // Stretch factor 1 gives the grid any height the dialog gains.
    layout_->addWidget(grid_, 1);
    buttonRow_ = new QHBoxLayout;
    // The stretch comes first, so buttons added later sit on the right; AddCheckBox inserts before
    // the stretch, on the left.
    buttonRow_->addStretch();
    layout_->addLayout(buttonRow_);
}

QString CBatchGridDlg::Text(const char* section, const char* key) const {
    return Q(parts_.lang.GetText(section, key));
}

// Subclass columns start at kCameraColumns (5), after the camera columns, and statusColumn counts
// across both sets.
void CBatchGridDlg::BuildGrid(std::span<const GridColumn> columns, int statusColumn,
                              GridUpdates::KeyText statusText) {
    InsertColumns(kCameraHeadings, section_);
    InsertColumns(columns, section_);
    InsertRowsAndReporter(statusColumn, std::move(statusText));
    // For example, three cameras give rows 0 to 2, each filled from its own camera's packet info.
    for (size_t row = 0; row < cameras_.size(); ++row) {
        FillCameraCells(static_cast<int>(row), cameras_[row].packet.info);
    }
}

void CBatchGridDlg::BuildOwnGrid(std::span<const GridColumn> columns, const char* headingSection,
                                 int statusColumn, GridUpdates::KeyText statusText) {
    InsertColumns(columns, headingSection);
    InsertRowsAndReporter(statusColumn, std::move(statusText));
}

void CBatchGridDlg::InsertColumns(std::span<const GridColumn> columns, const char* headingSection) {
    for (const GridColumn& heading : columns) {
        // Each heading is appended at the current column count, so columns appear in span order.
        grid_->InsertColumn(grid_->Model()->columnCount(), Text(headingSection, heading.key),
                            heading.width);
    }
}

void CBatchGridDlg::InsertRowsAndReporter(int statusColumn, GridUpdates::KeyText statusText) {
    for (size_t row = 0; row < cameras_.size(); ++row) {
        grid_->InsertItem(static_cast<int>(row), {});
    }
    statusColumn_ = statusColumn;
    // The reporter is a child of the dialog, and StartRun dereferences it. One of the build
    // methods must therefore run before any run starts.
    reporter_ = new QtRowReporter(
        grid_->Updates(), RowColumns{statusColumn, std::nullopt, std::nullopt, statusColumn},
        std::move(statusText), this);
    connect(reporter_, &QtRowReporter::rowFinished, this, &CBatchGridDlg::rowFinished);
    connect(reporter_, &QtRowReporter::runFinished, this, &CBatchGridDlg::OnRunFinished);
    // Sized after the columns exist: the header width plus 40, but at least 640. Headings of 700
    // give 740, and headings of 380 give 640. The height is always 360.
    resize(std::max(640, grid_->horizontalHeader()->length() + 40), 360);
}

// Only cells that exist now are striped, and row 0 counts as even.
void CBatchGridDlg::StripeRows(const QColor& even, const QColor& odd) {
    for (int row = 0; row < grid_->GetItemCount(); ++row) {
        for (int column = 0; column < grid_->Model()->columnCount(); ++column) {
            grid_->Model()->ChangeCell(
                row, column, [&](GridCell& cell) { cell.backColour = row % 2 == 0 ? even : odd; });
        }
    }
}

// The row must already exist, and the column indices are valid only once BuildGrid has put the
// camera columns first.
void CBatchGridDlg::FillCameraCells(int row, const ServerInfo& info) {
    grid_->SetItemText(row, kModel, Q(FieldText(info.model)));
    grid_->SetItemText(row, kMac, Q(MacText(info)));
    grid_->SetItemText(row, kServerName, Q(FieldText(info.serverName)));
    SetChoices(row, kIpType, kIpTypes, kIpTypes[info.ipType == 1 ? 1 : 0]);
    grid_->SetItemText(row, kIpAddress, Q(Ipv4ToText(info.ipAddress)));
}

void CBatchGridDlg::AddNote(const QString& text) {
    auto* note = new QLabel(text, this);
    note->setObjectName("note");
    // Index 1 is just under the top message; with no message, the note lands between the grid and
    // the button row.
    layout_->insertWidget(1, note);
}

QPushButton* CBatchGridDlg::AddButton(const char* key, const char* objectName) {
    auto* button = new QPushButton(Text(section_, key), this);
    button->setObjectName(objectName);
    // Enter never presses a button: the dialog ends by Cancel or the close box only.
    button->setAutoDefault(false);
    buttonRow_->addWidget(button);
    // The cancel button is included, so it is disabled during a run just as reject refuses then.
    runLocked_.push_back(button);
    return button;
}

void CBatchGridDlg::AddCancelButton(const char* key) {
    // Routed through reject, so a click during a run would do nothing even if the button were
    // enabled.
    connect(AddButton(key, "cancel"), &QPushButton::clicked, this, &CBatchGridDlg::reject);
}

QCheckBox* CBatchGridDlg::AddCheckBox(const QString& text, const char* objectName) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(objectName);
    // Index 0 puts each new box left of the boxes added before it.
    buttonRow_->insertWidget(0, box);
    runLocked_.push_back(box);
    return box;
}

void CBatchGridDlg::ShowError(TextKey key, const std::string& caption) {
    const std::string text = parts_.lang.GetText(std::string(key.section), std::string(key.key));
    parts_.prompter.Show(ExpandLineBreaks(text), caption, IPrompter::Icon::Error);
}

void CBatchGridDlg::ShowMessage(TextKey text, TextKey caption, IPrompter::Icon icon,
                                const std::optional<std::string>& argument) {
    std::string shown = parts_.lang.GetText(std::string(text.section), std::string(text.key));
    // The argument goes in before line breaks are expanded; the caption is never expanded.
    if (argument) {
        shown = FormatText(shown, *argument);
    }
    parts_.prompter.Show(
        ExpandLineBreaks(shown),
        parts_.lang.GetText(std::string(caption.section), std::string(caption.key)), icon);
}

bool CBatchGridDlg::AskYesNo(TextKey text, TextKey caption) {
    return parts_.prompter.Show(
        ExpandLineBreaks(parts_.lang.GetText(std::string(text.section), std::string(text.key))),
        parts_.lang.GetText(std::string(caption.section), std::string(caption.key)),
        IPrompter::Icon::Question, IPrompter::Buttons::YesNo);
}

void CBatchGridDlg::CheckCredentialLengths(std::map<int, const char*> refusalKeys) {
    // The hook replaces any end-edit hook the grid had. For example, with the map {6: key}, a
    // too-long text in column 6 shows that key's error and the cell keeps its old text.
    grid_->SetEndEditHook([this, refusalKeys = std::move(refusalKeys)](
                              int, int column, const std::optional<QString>& text) {
        if (!text) {
            return false;  // a cancelled edit puts the stored text back
        }
        // Columns that are not in the map accept any length.
        const auto refusal = refusalKeys.find(column);
        if (refusal == refusalKeys.end() || FitsCredentialCell(text->toStdString())) {
            return true;
        }
        ShowError(MessageKey(refusal->second));
        // Returning false makes CommitText drop the text.
        return false;
    });
}

void CBatchGridDlg::SetChoices(int row, int column, const QStringList& choices,
                               const QString& current) {
    // SetComboBox selects the first choice; SetCellText then replaces it with current. A current
    // that is not among the choices shows its text with index -1.
    grid_->SetComboBox(row, column, choices);
    SetCellText(row, column, current);
}

void CBatchGridDlg::SetMaskedEdit(int row, int column) {
    grid_->SetEdit(row, column);
    grid_->SetMasked(row, column);
}

void CBatchGridDlg::SetCellText(int row, int column, const QString& text) {
    grid_->Model()->ChangeCell(row, column, [&](GridCell& cell) {
        cell.text = text;
        if (cell.hasChoices) {
            // indexOf gives -1 for text that is not in the list.
            cell.choiceIndex = static_cast<int>(cell.choices.indexOf(text));
        }
    });
}

bool CBatchGridDlg::CellIs(int row, int column, const QString& text) const {
    return grid_->GetItemText(row, column) == text;
}

std::string CBatchGridDlg::CellText(int row, int column) const {
    return grid_->GetItemText(row, column).toStdString();
}

std::optional<int> CBatchGridDlg::RequireSelection() {
    // This is the lowest selected row, not the one picked first.
    const std::optional<int> first = grid_->FirstSelectedRow();
    if (!first) {
        // Uses the fixed Message section whatever the dialog's section is, without expanding line
        // breaks.
        parts_.prompter.Show(parts_.lang.GetText("Message", "SelectAnItem"),
                             parts_.lang.GetText("Message", "Error"), IPrompter::Icon::Error);
    }
    return first;
}

void CBatchGridDlg::CopyToAllRows(int from, std::span<const int> columns) {
    for (const int column : columns) {
        // Read once per column before the loop, so row from is rewritten with its own text, and
        // choice cells get their index from that text.
        const QString text = grid_->GetItemText(from, column);
        for (int row = 0; row < grid_->GetItemCount(); ++row) {
            SetCellText(row, column, text);
        }
    }
}

void CBatchGridDlg::ClearStatus(int row) {
    // Empties the text and tooltip and resets both colours.
    grid_->SetItemText(row, statusColumn_, QString(), kStatusText, kStatusBack);
    grid_->SetItemToolTip(row, statusColumn_, QString());
}

void CBatchGridDlg::MarkError(int row) {
    // The label comes from the ChangePasswordDlg section, not the dialog's own section.
    grid_->SetItemText(row, statusColumn_, Text("ChangePasswordDlg", "Error"), kStatusText,
                       kStatusBack);
}

void CBatchGridDlg::StartRun(std::vector<BatchJob> jobs, BatchConcurrency concurrency) {
    // An empty job list, or a start the runner refuses, leaves the dialog unlocked, and no
    // runFinished is emitted.
    if (jobs.empty() || !runner_.Start(std::move(jobs), concurrency, *reporter_)) {
        return;
    }
    SetRunning(true);
}

int CBatchGridDlg::ExecChild(QDialog& dialog) {
    return execChildDialog ? execChildDialog(dialog) : dialog.exec();
}

void CBatchGridDlg::OnRunFinished() {
    // runner_.Wait returns before the controls unlock, so no new StartRun can come while it is
    // still running.
    runner_.Wait();
    SetRunning(false);
    emit runFinished();
}

void CBatchGridDlg::SetRunning(bool running) {
    running_ = running;
    for (QWidget* control : runLocked_) {
        control->setEnabled(!running);
    }
    // -1 sets the grid-wide flag that CanOpen checks; the per-cell flags stay as they were.
    grid_->SetEditAllowed(-1, !running);
}

void CBatchGridDlg::reject() {
    // During a run Cancel, Escape and the close box all leave the dialog open.
    if (!running_) {
        CConsistenceDlg::reject();
    }
}

void CBatchGridDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Accepted here so QDialog never presses a default button on Enter or rejects on Escape;
        // open editors take these keys before they reach the dialog.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            CConsistenceDlg::keyPressEvent(event);
    }
}

}  // namespace vistrel
