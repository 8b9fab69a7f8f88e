/*
 * Builds the folder confirmation dialog and keeps its two folders in the shared WorkFolders: Show
 * sets current and the text box, and only accept copies current into last. On opening, a confirmed
 * last folder is shown as it is; otherwise a default work folder under the user data folder, dated
 * or not, is made and shown. Browse passes the chosen folder through BrowsedWorkFolder, makes the
 * result and shows it.
 */
#include "app/config/cdir_check_dlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <system_error>

#include "app/common/qt_text.h"
#include "config/config_folders.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "DirCheckDlg";

// A folder that cannot be made is not reported here: the file operations
// of the backup, restore or export fail on it and say so.
void MakeFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

}  // namespace

CDirCheckDlg::CDirCheckDlg(FolderDialogParts parts, QWidget* parent)
    : CDirCheckDlg(std::move(parts), true, parent) {}

CDirCheckDlg::CDirCheckDlg(FolderDialogParts parts, bool dated, QWidget* parent)
    : CConsistenceDlg(parent), parts_(std::move(parts)) {
    setObjectName("dirCheckDlg");
    const auto text = [this](const char* key) { return Q(parts_.lang.GetText(kSection, key)); };
    setWindowTitle(text("Title"));
    auto* layout = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    folder_ = new QLineEdit(this);
    folder_->setObjectName("folder");
    folder_->setReadOnly(true);
    folder_->setMinimumWidth(360);
    folderRow->addWidget(folder_, 1);
    auto* browse = new QPushButton(text("Browse"), this);
    browse->setObjectName("browse");
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    auto* ok = new QPushButton(text("OK"), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttonRow->addWidget(ok);
    auto* cancel = new QPushButton(text("Close"), this);
    cancel->setObjectName("cancel");
    buttonRow->addWidget(cancel);
    layout->addLayout(buttonRow);
    connect(browse, &QPushButton::clicked, this, &CDirCheckDlg::OnBrowse);
    connect(ok, &QPushButton::clicked, this, &CDirCheckDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDirCheckDlg::reject);

    // A folder confirmed earlier is shown without being made again.
    if (!parts_.folders.last.empty()) {
        Show(parts_.folders.last);
        return;
    }
    // Only the dated form asks for today's date; the list export passes nullptr, so its default
    // folder carries no date.
    std::optional<std::chrono::year_month_day> today;
    if (dated) {
        today = parts_.today();
    }
    const std::filesystem::path folder =
        DefaultWorkFolder(UserDataFolder(), today ? &*today : nullptr);
    MakeFolder(folder);
    Show(folder);
}

// Showing a folder also makes it current, so OK confirms exactly what the box displays.
void CDirCheckDlg::Show(const std::filesystem::path& folder) {
    parts_.folders.current = folder;
    folder_->setText(Q(folder.string()));
}

void CDirCheckDlg::OnBrowse() {
    const auto chosen = parts_.chooser.ChooseFolder(this, "Select directory");
    if (!chosen) {
        return;
    }
    // The chosen folder is not used directly: BrowsedWorkFolder derives the work folder from it.
    const std::filesystem::path folder = BrowsedWorkFolder(*chosen);
    MakeFolder(folder);
    Show(folder);
}

// Cancel or closing the window leaves last as it was, so callers treat any result other than
// Accepted as no folder.
void CDirCheckDlg::accept() {
    parts_.folders.last = parts_.folders.current;
    CConsistenceDlg::accept();
}

CListDirCheckDlg::CListDirCheckDlg(FolderDialogParts parts, QWidget* parent)
    : CDirCheckDlg(std::move(parts), false, parent) {}

}  // namespace vistrel
