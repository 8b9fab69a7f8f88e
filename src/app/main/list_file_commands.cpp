/*
 * Runs the list-file commands: exporting the selected rows to a file in the chosen folder, and
 * reading list files picked in a dialog or dropped on the window. Read appends to the session rows
 * and the list model only the rows that match no listed entry or device key, and stops at
 * kMaxListRowsPerRead rows per open or per drop.
 */
#include "app/main/list_file_commands.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <string>

#include "app/main/clist_server.h"
#include "frontend/selection_rule.h"
#include "listfile/list_file.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenTitle = "txt file(*.txt)";
constexpr const char* kOpenFilter = "TXT File(*.txt)";

// The list knows a camera by its device key, so a second row with a listed
// key would take that row's place instead of standing beside it.
bool Listed(const std::vector<DeviceRow>& rows, const ServerInfo& info) {
    return std::any_of(rows.begin(), rows.end(), [&](const DeviceRow& row) {
        return SameListEntry(row.packet.info, info) || SameDeviceKey(row.packet.info, info);
    });
}

}  // namespace

std::vector<fs::path> DroppedFiles(const QMimeData& data) {
    std::vector<fs::path> files;
    for (const QUrl& url : data.urls()) {
        // URLs that are not local files are skipped.
        if (url.isLocalFile()) {
            files.emplace_back(url.toLocalFile().toStdString());
        }
    }
    return files;
}

ListFileCommands::ListFileCommands(ListFileParts parts) : parts_(std::move(parts)) {}

void ListFileCommands::Export() {
    CListDirCheckDlg dialog(parts_.folders, parts_.dialogParent);
    // execFolderDialog, when set, replaces the modal exec so tests can answer the folder dialog.
    const int chosen = execFolderDialog ? execFolderDialog(dialog) : dialog.exec();
    if (chosen != QDialog::Accepted) {
        return;
    }
    const std::vector<DeviceRow> selected = parts_.list.SelectedRows();
    // Stops when RefuseSelection turns down the selection for the current session state and row
    // count.
    if (RefuseSelection(parts_.lang, parts_.prompter, parts_.session.Started(), selected.size())) {
        return;
    }
    std::vector<KdspPacket> rows;
    rows.reserve(selected.size());
    for (const DeviceRow& row : selected) {
        rows.push_back(row.packet);
    }
    // The export always goes under the fixed name kListExportName in the last folder from the
    // folder settings.
    const fs::path file = parts_.folders.folders.last / kListExportName;
    std::string error;
    if (!WriteListFile(file, rows, error)) {
        parts_.prompter.Show(file.string() + "\n" + error, parts_.lang.GetText("Message", "Error"),
                             IPrompter::Icon::Error);
        return;
    }
    parts_.prompter.Show(parts_.lang.GetText("Message", "SuccessExportList"),
                         parts_.lang.GetText("Message", "Message"), IPrompter::Icon::Exclamation);
}

void ListFileCommands::Open() {
    // The counter starts at zero on each open, so one chosen file may add up to the limit.
    size_t added = 0;
    const auto file = fileChooser->ChooseOpenFile(parts_.dialogParent, kOpenTitle, kOpenFilter);
    if (file) {
        Read(*file, added);
    }
}

void ListFileCommands::ReadDropped(const std::vector<fs::path>& files) {
    // One limit for the whole drop.
    size_t added = 0;
    for (const fs::path& file : files) {
        // A file that cannot be read stops the rest of the drop; rows already added stay.
        if (!Read(file, added)) {
            return;
        }
    }
}

bool ListFileCommands::Read(const fs::path& file, size_t& added) {
    const ListFileRows read = ReadListFile(file);
    if (read.status != ListFileRows::Status::kRead) {
        return false;
    }
    // The snapshot grows with each accepted row, so duplicates inside the same file are skipped
    // too.
    std::vector<DeviceRow> listed = parts_.session.Rows().Snapshot();
    std::vector<DeviceRow> fresh;
    for (const KdspPacket& packet : read.rows) {
        // added is shared by the caller, so the limit counts across every file of one drop.
        if (added == kMaxListRowsPerRead) {
            break;
        }
        if (Listed(listed, packet.info)) {
            continue;
        }
        const DeviceRow row{packet, 0};
        parts_.session.Rows().Append(row);
        listed.push_back(row);
        fresh.push_back(row);
        ++added;
    }
    // The model gets all new rows in one call after they are in the session rows; it gets an empty
    // list when everything was already listed.
    parts_.list.Model()->Append(fresh);
    return true;
}

}  // namespace vistrel
