/*
 * Builds the shared setup for the main-window GUI tests: a seven-camera fleet description, helper
 * fakes, a test environment with short search timings and a fresh settings file, and the
 * MainWindowLab fixture. SetUp starts a simulated responder for the fleet in one lab host, then
 * enters a second host and opens the window there, so every search crosses the lab link. The test
 * helpers then read and select rows of the window's device table by MAC, which is held in column
 * 1.
 */
#include "gui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>

#include <unistd.h>

#include "app/netsetup/cdialog_network.h"
#include "camera_fleet.h"
#include "discovery/kdsp_requests.h"

namespace vistrel {

const char* const kFleet = R"({"cameras": [
  {"mac": "0A1B2C000001", "generation": "I", "model": "", "legacyModel": "OLD-I",
   "name": "gate", "ip": "10.20.0.11", "password": "admin"},
  {"mac": "0A1B2C000002", "generation": "J", "model": "CAM-J", "name": "hall",
   "ip": "10.20.0.2", "wireless": true, "password": "admin"},
  {"mac": "0A1B2C000003", "generation": "K", "model": "CAM-K", "name": "yard",
   "ip": "10.20.0.100", "httpPort": 443, "webMode": 4, "webHttpFlag": 0, "password": "admin"},
  {"mac": "0A1B2C000004", "generation": "K", "model": "CAM-K8", "name": "lift",
   "ip": "10.20.0.9", "webMode": 8, "password": "admin"},
  {"mac": "0A1B2C000005", "generation": "K", "model": "CAM-K", "name": "k5",
   "ip": "10.20.0.21", "password": "admin"},
  {"mac": "0A1B2C000006", "generation": "K", "model": "CAM-K", "name": "k6",
   "ip": "10.20.0.22", "webMode": 2, "webHttpFlag": 1, "httpPort": 8080, "password": "admin"},
  {"mac": "0A1B2C000007", "generation": "K", "model": "CAM-K", "name": "k7",
   "ip": "0.0.0.0", "altIp": "169.254.3.4", "password": "admin"}
]})";

// Blocks the calling thread until Release sets free_, and then always reports no reply. The
// address argument is ignored.
EchoResult HeldProbe::Probe(uint32_t) {
    std::unique_lock lock(mutex_);
    // The predicate form rechecks free_ after each wakeup, so a spurious wakeup cannot end the
    // wait early, and a Release that came first lets this return at once.
    released_.wait(lock, [&] { return free_; });
    return EchoResult::NoReply;
}

void HeldProbe::Release() {
    std::lock_guard lock(mutex_);
    free_ = true;
    // notify_all rather than notify_one, so every probe blocked at that moment goes on.
    released_.notify_all();
}

std::filesystem::path TempDir(const std::string& name) {
    // The process id in the name keeps test processes that run at the same time in separate
    // directories.
    auto dir = std::filesystem::temp_directory_path() / (name + std::to_string(getpid()));
    // Wipes whatever an earlier run or an earlier call with the same name left behind. Each call
    // therefore returns an empty directory.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

SearchTimings TestTimings() {
    SearchTimings timings;
    timings.fullPassTime = std::chrono::milliseconds(700);
    timings.finishPause = std::chrono::milliseconds(0);
    timings.refreshPassTime = std::chrono::milliseconds(300);
    return timings;
}

// Goes through TempDir, so every call starts with an empty settings directory. searchAtStart is
// false so that the tests decide when a search runs.
AppEnvironment TestEnvironment() {
    AppEnvironment env;
    env.langDir = std::filesystem::path(VISTREL_SOURCE_DIR) / "data" / "Langs";
    env.imagesDir = std::filesystem::path(VISTREL_SOURCE_DIR) / "data" / "Images";
    env.settingsPath = TempDir("vistrel-gui-") / "Nodaris Plus.ini";
    env.timings = TestTimings();
    env.searchAtStart = false;
    return env;
}

void SaveArtifact(QWidget* widget, const char* name) {
    const QString dir = QString(VISTREL_BINARY_DIR) + "/artifacts";
    QDir().mkpath(dir);
    // Fails the current test, but does not stop it, when the grabbed image cannot be saved.
    EXPECT_TRUE(widget->grab().save(dir + "/" + name));
}

std::function<int(CDialogNetwork&)> FillNetworkDialog(const char* ip, const char* password,
                                                      const char* gateway, const char* netmask,
                                                      const char* adminId) {
    // Captures the pointers by value, not the text, so the strings must outlive the returned
    // function; string literals do. The dialog must have line edits with these object names.
    return [=](CDialogNetwork& dialog) {
        dialog.findChild<QLineEdit*>("ipAddress")->setText(ip);
        dialog.findChild<QLineEdit*>("netmask")->setText(netmask);
        dialog.findChild<QLineEdit*>("gateway")->setText(gateway);
        dialog.findChild<QLineEdit*>("adminId")->setText(adminId);
        dialog.findChild<QLineEdit*>("password")->setText(password);
        // The fields are filled first because OnSet acts on what they hold. The result it leaves
        // on the dialog becomes the function's return value.
        dialog.OnSet();
        return dialog.result();
    };
}

void MainWindowLab::SetUp() {
    // Outside the lab namespace the test is skipped, and the lab hosts are never created.
    if (!test::InLab()) {
        GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
    }
    cams = lab.AddHost("guicams");
    station = lab.AddHost("guistation");
    // The two ends get addresses on different subnets, so the station cannot reach the cameras
    // until RouteBetweenSubnets adds routes.
    lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
    std::string error;
    auto fleet = camsim::ParseFleetJson(kFleet, error);
    ASSERT_TRUE(fleet) << error;
    responder = std::make_unique<camsim::KdspResponder>(*fleet);
    // The responder is started inside the camera host, so it listens in that network namespace.
    lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
    // The station is entered before the window is built, so the window's sockets are opened in the
    // station's namespace.
    lab.Enter(station);
    window = std::make_unique<CNodarisDlg>(TestEnvironment(), prompter, session);
    window->show();
    ASSERT_EQ(window->Initialize(), CNodarisDlg::InitResult::Ready);
}

void MainWindowLab::TearDown() {
    // The window goes first, so it is gone before its peer responder stops.
    window.reset();
    if (responder) {
        responder->Stop();
    }
}

void MainWindowLab::Search() {
    // The spy is attached before OnSearch so that a searchFinished emitted quickly is still
    // counted. The wait allows up to 15 seconds.
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->OnSearch();
    ASSERT_TRUE(finished.wait(15000));
}

void MainWindowLab::RouteBetweenSubnets() {
    // A route is added on each side; with only one, replies could not find their way back.
    ASSERT_EQ(lab.Exec(station, "ip route add 10.20.0.0/16 dev vb0"), 0);
    ASSERT_EQ(lab.Exec(cams, "ip route add 192.168.77.0/24 dev va0"), 0);
}

// Scans every row and compares column 1, which holds the MAC text. Returns -1 when no row matches.
int MainWindowLab::DisplayRowOf(const char* mac) const {
    for (int r = 0; r < Model()->rowCount(); ++r) {
        if (Model()->CellText(r, 1) == mac) {
            return r;
        }
    }
    return -1;
}

QString MainWindowLab::Cell(const char* mac, int column) const {
    return Model()->CellText(DisplayRowOf(mac), column);
}

void MainWindowLab::Select(std::initializer_list<int> rows) {
    // Clearing first means only the listed rows end up selected. The Rows flag widens each
    // column-0 index to its whole row.
    window->List()->clearSelection();
    for (const int r : rows) {
        window->List()->selectionModel()->select(
            Model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QStringList MainWindowLab::Column(int column) const {
    QStringList texts;
    for (int r = 0; r < Model()->rowCount(); ++r) {
        texts.push_back(Model()->CellText(r, column));
    }
    return texts;
}

QStringList MainWindowLab::SelectedMacs() const {
    QStringList macs;
    for (const int r : window->List()->SelectedDisplayRows()) {
        macs.push_back(Model()->CellText(r, 1));
    }
    return macs;
}

void MainWindowLab::SendWrongPassword(const DeviceRow& camera) {
    // The generation read from the packet header decides how the payload is built and which
    // request format is sent. The payload is built from the camera's own reported info, so only
    // the password is wrong.
    const char generation = Generation(camera.packet.hdr);
    const auto payload = BuildSetPayload(generation, camera.packet.info, 0);
    // The request goes out on the window's first socket. The test fails unless the call returns a
    // positive value.
    ASSERT_GT(window->Client().SendSetRequest(window->Sockets().socket(0), generation, 1, 0,
                                              "wrong", payload),
              0);
}

}  // namespace vistrel

int main(int argc, char** argv) {
    // The offscreen platform must be set before QApplication is constructed, so the tests run
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
