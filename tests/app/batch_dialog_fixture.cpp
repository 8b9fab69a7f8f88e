/*
 * Provides the shared pieces of the batch dialog tests. Each LoopbackCamera wraps one
 * camsim::CamWebServer and answers three pages: password change, confirmation, and ports. It keeps
 * its own password and a held flag under one mutex. Hold makes the password, ports and served
 * pages block until Release, so a test can see a dialog while its run is still going.
 * BatchDialogLab starts cameras and hands back their DeviceRows in index order, while
 * BatchDialogTest drives the dialog's grid and waits for runs to end.
 */
#include "batch_dialog_fixture.h"

#include <arpa/inet.h>

#include <QByteArray>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "app/grid/cmy_edit.h"
#include "app/grid/cmy_list_ctrl.h"
#include "app/grid/grid_model.h"
#include "lab_network.h"

namespace vistrel::test {

namespace {

// The confirmation page goes into openPaths because Confirm compares the Basic header with the
// current password itself.
camsim::CamWebConfig LoopbackConfig(const std::string& password) {
    camsim::CamWebConfig config;
    config.password = password;
    // The confirmation page checks the new password itself.
    config.openPaths.insert(kConfirmPage);
    return config;
}

// Returns the value after name= up to the next '&', or to the end when no '&' follows. For
// example, "a=1&Password1=abc&b=2" gives "abc". If the key is absent, it returns an empty string.
std::string QueryValue(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    size_t at = query.find(key);
    if (at == std::string::npos) {
        return {};
    }
    at += key.size();
    return query.substr(at, query.find('&', at) - at);
}

// Builds the Authorization value that Confirm expects: "Basic " followed by base64 of
// user:password.
std::string BasicHeader(const std::string& user, const std::string& password) {
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

}  // namespace

// Loads the English texts on the first call and returns the same object on every later call. A
// failed Load is recorded as a test failure, but the object is still returned.
const CLangIni& EnglishTexts() {
    static const CLangIni* texts = [] {
        auto* lang = new CLangIni;
        lang->SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
        EXPECT_TRUE(lang->Load());
        return lang;
    }();
    return *texts;
}

LoopbackCamera::LoopbackCamera(const std::string& password)
    : server_(LoopbackConfig(password)), password_(password) {
    // Each handler runs on the server's side. Every handler that can block calls WaitWhileHeld
    // before it answers.
    server_.SetPage(kPasswordPage, [this](const camsim::CamWebRequest& request) {
        return ChangePassword(request);
    });
    server_.SetPage(kConfirmPage,
                    [this](const camsim::CamWebRequest& request) { return Confirm(request); });
    server_.SetPage(kPortsPage, [this](const camsim::CamWebRequest&) {
        WaitWhileHeld();
        return camsim::CamWebAnswer{200, "OK", "text/plain", "OK"};
    });
    // Start must return 0. On any other value the failure is recorded and the camera still exists.
    EXPECT_EQ(server_.Start(), 0);
}

LoopbackCamera::~LoopbackCamera() {
    // Release comes before Stop so that any handler blocked in WaitWhileHeld wakes and can return
    // while the server shuts down.
    Release();
    server_.Stop();
}

camsim::CamWebAnswer LoopbackCamera::ChangePassword(const camsim::CamWebRequest& request) {
    // The wait comes before the lock_guard because WaitWhileHeld locks mutex_ itself, and
    // std::mutex cannot be locked twice by one thread.
    WaitWhileHeld();
    std::lock_guard lock(mutex_);
    // Takes Password1 from the query. If the parameter is absent, the stored password becomes
    // empty.
    password_ = QueryValue(request.query, "Password1");
    return {200, "OK", "text/plain", "OK"};
}

camsim::CamWebAnswer LoopbackCamera::Confirm(const camsim::CamWebRequest& request) const {
    std::lock_guard lock(mutex_);
    // Only a request authenticated as admin with the password held right now passes. After a
    // change, the old password gets 401.
    if (request.Header("authorization") != BasicHeader("admin", password_)) {
        return {401, "Unauthorized", "text/plain", ""};
    }
    return {200, "OK", "text/html", "<html></html>"};
}

std::string LoopbackCamera::Password() const {
    std::lock_guard lock(mutex_);
    return password_;
}

void LoopbackCamera::Serve(const std::string& path, const camsim::CamWebAnswer& answer) {
    // The answer is captured by value, so the caller's object can go away. Serving the same path
    // again replaces the handler.
    server_.SetPage(path, [this, answer](const camsim::CamWebRequest&) {
        WaitWhileHeld();
        return answer;
    });
}

void LoopbackCamera::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void LoopbackCamera::Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    // notify_all wakes every waiting handler. Each one rechecks held_ in the wait predicate.
    released_.notify_all();
}

void LoopbackCamera::WaitWhileHeld() {
    std::unique_lock lock(mutex_);
    // The predicate form loops on spurious wakeups and returns at once when nothing is held.
    released_.wait(lock, [this] { return !held_; });
}

DeviceRow LoopbackCamera::Row(int index) const {
    DeviceRow row;
    ServerInfo& info = row.packet.info;
    // Only the last byte varies, set from index, so rows for different indexes have different
    // keys.
    const uint8_t key[8] = {0, 0, 0x0A, 0x1B, 0x2C, 0, 0, static_cast<uint8_t>(index)};
    std::copy(std::begin(key), std::end(key), info.deviceKey);
    SetFieldText(info.model, "CAM-K");
    SetFieldText(info.serverName, "cam" + std::to_string(index));
    inet_pton(AF_INET, "127.0.0.1", &info.ipAddress);
    info.httpPort = Port();
    info.webHttpFlag = 1;
    return row;
}

std::vector<std::string> LoopbackCamera::Requests(const std::string& path) const {
    std::vector<std::string> targets;
    for (const auto& entry : server_.RequestLog()) {
        // rfind(path, 0) == 0 is a prefix test, so targets that carry a query after the path are
        // counted too.
        if (entry.target.rfind(path, 0) == 0) {
            targets.push_back(entry.target);
        }
    }
    return targets;
}

std::vector<DeviceRow> BatchDialogTest::IdleRows(int count) {
    std::vector<DeviceRow> rows;
    for (int i = 0; i < count; ++i) {
        DeviceRow row;
        // These rows differ only in the last key byte and the model text. No address is set.
        row.packet.info.deviceKey[7] = static_cast<uint8_t>(i);
        SetFieldText(row.packet.info.model, "CAM-" + std::to_string(i));
        row.packet.info.httpPort = 80;
        rows.push_back(row);
    }
    return rows;
}

void BatchDialogTest::Show(CBatchGridDlg& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

void BatchDialogTest::Type(CBatchGridDlg& dialog, int row, int column, const QString& text) {
    // The streamed row and column name the cell when EditCell refuses it.
    ASSERT_TRUE(dialog.Grid()->EditCell(row, column)) << row << "," << column;
    // The cast gives null for any editor that is not a CMyEdit, such as a drop-down, and the
    // assertion then fails.
    auto* editor = qobject_cast<CMyEdit*>(dialog.Grid()->GetEditControl());
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    // Return ends the edit through the editor's own key handling, just as a user would.
    QTest::keyClick(editor, Qt::Key_Return);
}

QString BatchDialogTest::Shown(const CBatchGridDlg& dialog, int row, int column) {
    return dialog.Grid()->Model()->index(row, column).data(Qt::DisplayRole).toString();
}

void BatchDialogTest::SelectRows(CBatchGridDlg& dialog, std::initializer_list<int> rows) {
    dialog.Grid()->clearSelection();
    for (const int row : rows) {
        dialog.Grid()->selectionModel()->select(
            dialog.Grid()->Model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void BatchDialogTest::WaitForRun(CBatchGridDlg& dialog) {
    // If no run is going, there is no runFinished to wait for, so it returns at once.
    if (!dialog.Running()) {
        return;
    }
    QSignalSpy finished(&dialog, &CBatchGridDlg::runFinished);
    // QSignalSpy::wait spins the event loop for up to 20 seconds. It fails the test if runFinished
    // has not come by then.
    ASSERT_TRUE(finished.wait(20000));
}

void BatchDialogLab::SetUp() {
    if (!InLab()) {
        // Skipping in SetUp means the test body never runs outside InLab.
        GTEST_SKIP() << "opens sockets: needs the lab namespace (scripts/lab-run)";
    }
}

std::vector<DeviceRow> BatchDialogLab::StartCameras(int count) {
    std::vector<DeviceRow> rows;
    for (int i = 0; i < count; ++i) {
        // The cameras stay in the member vector, so their servers live until the fixture is
        // destroyed.
        cameras.push_back(std::make_unique<LoopbackCamera>(kOldPassword));
        rows.push_back(cameras.back()->Row(i));
    }
    return rows;
}

bool BatchDialogLab::NoCameraAsked() const {
    // Also true when no camera has been started.
    return std::all_of(cameras.begin(), cameras.end(),
                       [](const auto& camera) { return camera->RequestCount() == 0; });
}

}  // namespace vistrel::test
