/*
 * Builds the Send CGI dialog: warnings above the grid, a port, admin ID, password and status per
 * camera, a request box, then the buttons. Sending reads the request once, checks it, then checks
 * each row in order and builds one custom CGI job per row; the first refused row is marked, shown
 * and stops the whole send. StartRun is reached only when no run is in progress and every row
 * passes.
 */
#include "app/config/csend_cgi_dlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>

#include "access/camera_target.h"
#include "app/grid/cmy_list_ctrl.h"
#include "config/custom_cgi.h"

namespace vistrel {

namespace {

constexpr const char* kSection = "SendCgiDlg";
// The request box holds what follows the camera's address.
constexpr const char* kAddressPrefix = "http(s)://<camera>";
// These columns follow the base class's camera columns, which is why kHttpPort starts at
// kCameraColumns.
constexpr CBatchGridDlg::GridColumn kColumns[] = {
    {"HttpPort", 60},
    {"AdminID", 90},
    {"Password", 90},
    {"Status", 55},
};
constexpr int kCredentialColumns[] = {CSendCgiDlg::kAdminId, CSendCgiDlg::kPassword};

}  // namespace

CSendCgiDlg::CSendCgiDlg(BatchDialogParts parts, std::vector<DeviceRow> cameras, QWidget* parent)
    : CBatchGridDlg(parts, std::move(cameras), kSection, "Message", parent) {
    setObjectName("sendCgiDlg");
    AddWarnings();
    BuildGrid(kColumns, kStatus,
              [this](const std::string& key) { return Text(kSection, key.c_str()); });
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        // Cameras() and the grid rows share indices; the port is shown as a number and is not made
        // editable here.
        Grid()->SetItemText(row, kHttpPort, QString::number(Cameras()[row].packet.info.httpPort));
        Grid()->SetEdit(row, kAdminId);
        SetMaskedEdit(row, kPassword);
    }
    // ShortId and ShortPassword are the text keys used for the admin ID and password columns.
    CheckCredentialLengths({{kAdminId, "ShortId"}, {kPassword, "ShortPassword"}});
    AddRequestBox();
    connect(AddButton("ApplyToAll", "applyToAll"), &QPushButton::clicked, this,
            &CSendCgiDlg::OnApplyToAll);
    connect(AddButton("SendCgi", "sendCgi"), &QPushButton::clicked, this, &CSendCgiDlg::OnSendCgi);
    AddCancelButton("Cancel");
}

void CSendCgiDlg::AddWarnings() {
    // Notes go right under the top message, so the last one added comes first.
    for (const char* key : {"WarnningMsg3", "WarnningMsg2", "WarnningMsg1"}) {
        AddNote(Text(kSection, key));
    }
}

void CSendCgiDlg::AddRequestBox() {
    auto* line = new QHBoxLayout;
    auto* prefix = new QLabel(kAddressPrefix, this);
    prefix->setObjectName("requestPrefix");
    line->addWidget(prefix);
    request_ = new QLineEdit(this);
    request_->setObjectName("request");
    // Typing is capped at kMaxCustomCgiLength characters.
    request_->setMaxLength(static_cast<int>(kMaxCustomCgiLength));
    line->addWidget(request_, 1);
    // Between the grid and the row of buttons, which is the layout's last item.
    auto* box = qobject_cast<QBoxLayout*>(layout());
    // count() - 1 is the position of the button row, so the request line lands just above it; this
    // relies on the grid having been built first.
    box->insertLayout(box->count() - 1, line);
}

void CSendCgiDlg::OnApplyToAll() {
    if (const auto from = RequireSelection()) {
        CopyToAllRows(*from, kCredentialColumns);
    }
}

void CSendCgiDlg::OnSendCgi() {
    // The rows' statuses and the cameras belong to the run until it ends.
    if (Running()) {
        return;
    }
    // Read once: every job gets the same text, whatever is typed meanwhile.
    const std::string path = request_->text().toStdString();
    if (const TextKey refusal = CheckCustomCgiText(path)) {
        ShowError(refusal);
        return;
    }
    // StartRun gets no concurrency argument here, unlike in the configuration dialogs, so the base
    // class's default applies.
    if (auto jobs = CheckedJobs(path)) {
        StartRun(std::move(*jobs));
    }
}

std::optional<std::vector<BatchJob>> CSendCgiDlg::CheckedJobs(const std::string& path) {
    std::vector<BatchJob> jobs;
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        // Each status is cleared only as its row is checked, so rows after a refused one keep
        // their earlier status.
        ClearStatus(row);
        const std::string adminId = CellText(row, kAdminId);
        const std::string password = CellText(row, kPassword);
        const DeviceRow& camera = Cameras()[static_cast<size_t>(row)];
        // The row check sees the camera's info as well as the credentials.
        if (const TextKey refusal = CheckCustomCgiRow(adminId, password, camera.packet.info)) {
            MarkError(row);
            ShowError(refusal);
            return std::nullopt;
        }
        jobs.push_back(MakeCustomCgiJob(CgiCameraFrom(camera), adminId, password, path, Access(),
                                        std::make_shared<CustomCgiResult>()));
    }
    return jobs;
}

}  // namespace vistrel
