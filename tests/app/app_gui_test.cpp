// The main window against simulated cameras in the lab, on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/cdialog_network.h"
#include "app/clist_server.h"
#include "app/cnodaris_app.h"
#include "app/cnodaris_dlg.h"
#include "app/core/settings_file.h"
#include "app/csearch_dlg.h"
#include "camera_fleet.h"
#include "discovery/kdsp_requests.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "lab_network.h"

namespace vistrel {
namespace {

// The simulated fleet. SetSilent, Camera and RequestLog take zero-based positions in this array,
// so 1 is "hall", 4 is "k5", 5 is "k6" and 6 is "k7". The camera "k7" has address 0 and lists its
// altIp, and the I-generation "gate" has only a legacyModel.
constexpr const char* kFleet = R"({"cameras": [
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

// Records every message text and caption, and answers each confirmation with the current answer.
// Tests use it both to read what was shown and to steer yes/no questions.
class RecordingPrompter final : public IPrompter {
  public:
    bool Show(const std::string& text, const std::string& caption, Icon, Buttons) override {
        shown.push_back(text);
        captions.push_back(caption);
        return answer;
    }
    std::vector<std::string> shown, captions;
    bool answer = true;
};

// Captures the pages the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public slots:
    // Registered by slot name through QDesktopServices::setUrlHandler, so it must stay a slot.
    // Each URL the window opens lands here instead of in a browser.
    void Open(const QUrl& url) { urls.push_back(url.toString()); }

  public:
    std::vector<QString> urls;
};

// The directory is named per process and is removed before it is recreated. A second call with the
// same name in the same run therefore wipes what the first call wrote.
std::filesystem::path TempDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / (name + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Language and image data come from the source tree, and settings go to a fresh temporary file.
// Search passes are shortened and the closing pause removed. Searching at start is off, so each
// test decides when the first search runs.
AppEnvironment TestEnvironment() {
    AppEnvironment env;
    env.langDir = std::filesystem::path(VISTREL_SOURCE_DIR) / "data" / "Langs";
    env.imagesDir = std::filesystem::path(VISTREL_SOURCE_DIR) / "data" / "Images";
    env.settingsPath = TempDir("vistrel-gui-") / "Nodaris Plus.ini";
    env.timings.fullPassTime = std::chrono::milliseconds(700);
    env.timings.finishPause = std::chrono::milliseconds(0);
    env.timings.refreshPassTime = std::chrono::milliseconds(300);
    env.searchAtStart = false;
    return env;
}

// Screenshots go to the build tree's artifacts directory. A failed save fails the test, not just
// the picture.
void SaveArtifact(QWidget* widget, const char* name) {
    const QString dir = QString(VISTREL_BINARY_DIR) + "/artifacts";
    QDir().mkpath(dir);
    EXPECT_TRUE(widget->grab().save(dir + "/" + name));
}

// Two lab hosts are linked with addresses in different subnets, 10.20/16 for the cameras and
// 192.168.77/24 for the workstation. The responder starts inside the cameras' namespace, and then
// this thread enters the workstation's namespace. The window is built there, so its sockets live
// on the workstation side. With no routes, only the discovery protocol's traffic crosses the link
// until RouteBetweenSubnets adds them.
class MainWindowLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        cams = lab.AddHost("guicams");
        station = lab.AddHost("guistation");
        lab.Link(cams, "10.20.0.1/16", station, "192.168.77.2/24");
        std::string error;
        auto fleet = camsim::ParseFleetJson(kFleet, error);
        ASSERT_TRUE(fleet) << error;
        responder = std::make_unique<camsim::KdspResponder>(*fleet);
        lab.RunIn(cams, [&] { ASSERT_TRUE(responder->Start(error)) << error; });
        lab.Enter(station);
        window = std::make_unique<CNodarisDlg>(TestEnvironment(), prompter);
        window->show();
        ASSERT_EQ(window->Initialize(), CNodarisDlg::InitResult::Ready);
    }
    // The window is destroyed first. The responder may be null if SetUp skipped or failed before
    // creating it.
    void TearDown() override {
        window.reset();
        if (responder) {
            responder->Stop();
        }
    }

    // The spy must exist before OnSearch, or a finish signalled during the call could be missed.
    void Search() {
        QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
        window->OnSearch();
        ASSERT_TRUE(finished.wait(15000));
    }
    // The workstation reaches the cameras' subnet on the link, as through a router.
    void RouteBetweenSubnets() {
        ASSERT_EQ(lab.Exec(station, "ip route add 10.20.0.0/16 dev vb0"), 0);
        ASSERT_EQ(lab.Exec(cams, "ip route add 192.168.77.0/24 dev va0"), 0);
    }
    DeviceTableModel* Model() const { return window->List()->Model(); }
    // Looks up a row by the MAC in column 1 and gives -1 when it is absent. Cell passes that -1
    // straight to CellText.
    int DisplayRowOf(const char* mac) const {
        for (int r = 0; r < Model()->rowCount(); ++r) {
            if (Model()->CellText(r, 1) == mac) {
                return r;
            }
        }
        return -1;
    }
    QString Cell(const char* mac, int column) const {
        return Model()->CellText(DisplayRowOf(mac), column);
    }
    // Replaces the selection with whole rows, each selected through its column-0 index.
    void Select(std::initializer_list<int> rows) {
        window->List()->clearSelection();
        for (const int r : rows) {
            window->List()->selectionModel()->select(
                Model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    test::LabNetwork lab;
    std::string cams, station;
    std::unique_ptr<camsim::KdspResponder> responder;
    RecordingPrompter prompter;
    std::unique_ptr<CNodarisDlg> window;
};

TEST_F(MainWindowLab, SearchFillsTheListCountersAndWaitWindow) {
    // A camera without an address is never in the key list and answers every
    // pass; without it the second pass is silent and ends the search.
    responder->SetSilent(6, true);
    // Exactly three progress reports are expected: 16 and 32 for the two passes, then 100 when the
    // search ends. The first report also saves the wait window while it is visible.
    std::vector<int> progress;
    bool grabbed = false;
    QObject::connect(window.get(), &CNodarisDlg::progressShown, [&](int p) {
        progress.push_back(p);
        if (!grabbed) {
            grabbed = true;
            EXPECT_TRUE(window->WaitWindow()->isVisible());
            SaveArtifact(window->WaitWindow(), "wait-window.png");
        }
    });
    Search();
    EXPECT_EQ(progress, (std::vector<int>{16, 32, 100}));
    EXPECT_FALSE(window->WaitWindow()->isVisible());
    // Six rows appear because the silenced "k7" never answers, and no pane counts it.
    ASSERT_EQ(Model()->rowCount(), 6);
    EXPECT_EQ(window->PaneText(0), "Total: 6");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    EXPECT_EQ(window->PaneText(2), "Timed out: 0");
    // An I-generation camera with an empty model shows its legacyModel, and its version column
    // reads "Version under 4.09".
    EXPECT_EQ(Cell("0A1B2C000001", 0), "OLD-I");
    EXPECT_EQ(Cell("0A1B2C000001", 6), "Version under 4.09");
    // The wireless flag adds "(W)" to the status.
    EXPECT_EQ(Cell("0A1B2C000002", 7), "Found (W)");
    EXPECT_EQ(Cell("0A1B2C000003", 7), "Found");
    // The port column shows the fleet's httpPort, 443 for "yard".
    EXPECT_EQ(Cell("0A1B2C000003", 5), "443");
    EXPECT_EQ(window->WaitWindow()->CountText(), "6 camera(s) found");
    SaveArtifact(window.get(), "main-window.png");
}

TEST_F(MainWindowLab, CancelEndsTheSearchEarly) {
    // Cancel is raised as soon as the first progress report arrives. Progress must stop at 16 and
    // the commands must be enabled again.
    responder->SetSilent(0, true);
    std::vector<int> progress;
    QObject::connect(window.get(), &CNodarisDlg::progressShown,
                     [&](int p) { progress.push_back(p); });
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 5000));
    emit window->WaitWindow()->cancelRequested();
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(progress.back(), 16);
    EXPECT_TRUE(window->CommandsEnabled());
}

TEST_F(MainWindowLab, SortFlipsOnEveryClickAndRowsAlternate) {
    // With no rows, sorting clears the mark instead of setting column 2.
    window->List()->SortByColumn(2);  // an empty list only drops the mark
    EXPECT_EQ(window->List()->SortColumn(), -1);
    Search();
    QHeaderView* header = window->List()->horizontalHeader();
    emit header->sectionClicked(2);
    EXPECT_TRUE(window->List()->Ascending());
    const QStringList ascending = {"10.20.0.2",  "10.20.0.9",  "10.20.0.11",
                                   "10.20.0.21", "10.20.0.22", "10.20.0.100"};
    for (int r = 0; r < ascending.size(); ++r) {
        EXPECT_EQ(Model()->CellText(r + 1, 2), ascending[r]) << r;
    }
    EXPECT_EQ(Model()->CellText(0, 2), "169.254.3.4");  // address 0 sorts first, shows its other
    // A second click on the same column reverses the order.
    emit header->sectionClicked(2);
    EXPECT_EQ(Model()->CellText(0, 2), "10.20.0.100");
    // Clicking another column starts ascending again and moves the header indicator.
    emit header->sectionClicked(0);
    EXPECT_TRUE(window->List()->Ascending());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // Row backgrounds alternate, beginning with the tinted colour at row 0.
    EXPECT_EQ(Model()->data(Model()->index(0, 3), Qt::BackgroundRole).value<QColor>(),
              QColor(220, 227, 255));
    EXPECT_EQ(Model()->data(Model()->index(1, 3), Qt::BackgroundRole).value<QColor>(),
              QColor(Qt::white));
    EXPECT_EQ(Model()->data(Model()->index(2, 3), Qt::BackgroundRole).value<QColor>(),
              QColor(220, 227, 255));
}

// The first search lists all seven cameras. After "hall" is silenced, the second search keeps its
// row but marks it "Timed out". The panes then show 7 in total, 6 found and 1 timed out.
TEST_F(MainWindowLab, ASilentCameraTimesOut) {
    Search();
    responder->SetSilent(1, true);
    Search();
    EXPECT_EQ(Cell("0A1B2C000002", 7), "Timed out");
    EXPECT_EQ(window->PaneText(0), "Total: 7");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    EXPECT_EQ(window->PaneText(2), "Timed out: 1");
}

TEST_F(MainWindowLab, ARefusedPasswordMarksTheRowAndAddsUnknownCameras) {
    Search();
    // The row is copied now, because OnClear below empties the model.
    const DeviceRow yard = Model()->RowAt(DisplayRowOf("0A1B2C000003"));
    // Builds a set request from "yard"'s own record and sends it with the password "wrong" through
    // the window's first socket. This skips the dialog, and the send must report more than 0
    // bytes.
    auto sendWrongPassword = [&] {
        ServerInfo image = yard.packet.info;
        const auto payload = BuildSetPayload('K', image, 0);
        ASSERT_GT(window->Client().SendSetRequest(window->Sockets().socket(0), 'K', 1, 0, "wrong",
                                                  payload),
                  0);
    };
    sendWrongPassword();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Cell("0A1B2C000003", 7) == "Authentication failed"; }, 3000));
    // A refusal changes only the status, and the address stays as it was.
    EXPECT_EQ(Cell("0A1B2C000003", 2), "10.20.0.100");

    window->OnClear();
    ASSERT_EQ(Model()->rowCount(), 0);
    // With the list empty, the refusal from an unknown camera alone adds a row for it.
    sendWrongPassword();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 1; }, 3000));
    EXPECT_EQ(Model()->CellText(0, 7), "Authentication failed");
}

TEST_F(MainWindowLab, HomePagesOpenWithTheirSchemeAndAskForSixOrMore) {
    UrlCatcher catcher;
    // Both schemes are caught, so the window's requests to open pages reach the catcher and no
    // browser starts.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    Search();
    window->OnHomePage();
    // Without a selection nothing opens, and a prompt is shown instead.
    EXPECT_EQ(prompter.shown.back(), "Select a camera in the list first.");

    Select(
        {DisplayRowOf("0A1B2C000003"), DisplayRowOf("0A1B2C000006"), DisplayRowOf("0A1B2C000007")});
    // "yard" opens https on 443 and "k6" opens http on 8080, following the web settings in the
    // fleet. "k7", with address 0, opens nothing.
    window->OnHomePage();
    EXPECT_EQ(catcher.urls,
              (std::vector<QString>{"https://10.20.0.100:443", "http://10.20.0.22:8080"}));

    catcher.urls.clear();
    // Selecting all seven rows asks for confirmation first. The answer No opens no page.
    window->List()->selectAll();
    prompter.answer = false;
    window->OnHomePage();
    EXPECT_EQ(prompter.shown.back(), "Six or more home pages will open. Open them all?");
    EXPECT_TRUE(catcher.urls.empty());
    prompter.answer = true;
    window->OnHomePage();
    EXPECT_EQ(catcher.urls.size(), 6u);  // the camera without an address is skipped
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

// Clear empties the model, the panes and the reply table Rows. The next search finds all seven
// again, because no camera is silenced here.
TEST_F(MainWindowLab, ClearEmptiesTheListAndTheReplyTable) {
    Search();
    window->OnClear();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(window->PaneText(0), "Total: 0");
    EXPECT_EQ(window->Rows().Size(), 0u);
    Search();
    EXPECT_EQ(Model()->rowCount(), 7);
    EXPECT_EQ(window->WaitWindow()->CountText(), "7 camera(s) found");
}

// Fills the network dialog as an installer would and presses Set.
std::function<int(CDialogNetwork&)> FillNetworkDialog(const char* ip, const char* password,
                                                      const char* gateway = "10.20.0.1",
                                                      const char* netmask = "255.255.0.0",
                                                      const char* adminId = "admin") {
    // Fields are found by object name, then Set is pressed. The lambda returns dialog.result(), so
    // execNetworkDialog sees Accepted or Rejected as if the dialog had run. The arguments are
    // captured by value because the lambda runs after this function returns.
    return [=](CDialogNetwork& dialog) {
        dialog.findChild<QLineEdit*>("ipAddress")->setText(ip);
        dialog.findChild<QLineEdit*>("netmask")->setText(netmask);
        dialog.findChild<QLineEdit*>("gateway")->setText(gateway);
        dialog.findChild<QLineEdit*>("adminId")->setText(adminId);
        dialog.findChild<QLineEdit*>("password")->setText(password);
        dialog.OnSet();
        return dialog.result();
    };
}

// For a K-generation and an I-generation camera in turn, the dialog supplies a new address and
// OnSetupIp sends it over the discovery protocol. A new search follows. The row must show the new
// address and "Found", the password must be remembered, and the timeout message must never appear.
TEST_F(MainWindowLab, SetupProductIpChangesCamerasByKdspAndEndsEarly) {
    Search();
    for (const auto& [mac, ip] :
         {std::pair{"0A1B2C000005", "10.20.7.7"}, std::pair{"0A1B2C000001", "10.20.7.8"}}) {
        Select({DisplayRowOf(mac)});
        window->List()->setCurrentIndex(Model()->index(DisplayRowOf(mac), 0));
        window->execNetworkDialog = FillNetworkDialog(ip, "admin");
        std::vector<int> progress;
        auto watch = QObject::connect(window.get(), &CNodarisDlg::progressShown,
                                      [&](int p) { progress.push_back(p); });
        QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
        window->OnSetupIp();
        ASSERT_TRUE(finished.wait(15000)) << mac;
        // The lambda holds a reference to this iteration's progress, so it must be disconnected
        // before that vector goes out of scope.
        QObject::disconnect(watch);
        EXPECT_EQ(Cell(mac, 2), ip);
        EXPECT_EQ(Cell(mac, 7), "Found");
        // The camera answered the first pass: the search did not run its 18 passes.
        EXPECT_LT(progress.size(), 4u) << mac;
        EXPECT_EQ(window->RememberedPassword(), "admin");
    }
    EXPECT_EQ(
        std::count(prompter.shown.begin(), prompter.shown.end(), "Some Server Editing is timeout"),
        0);
}

// Three outcomes on "k5". An address in use is refused before any send. A wrong password is
// refused by the camera. A silenced camera ends in the timeout message.
TEST_F(MainWindowLab, SetupProductIpRefusalsAndTimeout) {
    Search();
    Select({DisplayRowOf("0A1B2C000005")});

    // An address another host of the lab already holds.
    RouteBetweenSubnets();
    window->execNetworkDialog = FillNetworkDialog("10.20.0.1", "admin");
    QSignalSpy ended(window.get(), &CNodarisDlg::setupFinished);
    window->OnSetupIp();
    ASSERT_TRUE(ended.wait(5000));
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_NE(prompter.shown.back().find("10.20.0.1"), std::string::npos);
    EXPECT_EQ(prompter.captions.back(), "Error");
    EXPECT_TRUE(window->CommandsEnabled());

    // A wrong password: the camera's refusal marks the row.
    window->execNetworkDialog = FillNetworkDialog("10.20.7.9", "wrong");
    // The same spy serves both later steps, and each wait() waits for a fresh signal.
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->OnSetupIp();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(Cell("0A1B2C000005", 7), "Authentication failed");
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.0.21");

    // A camera that never comes back.
    responder->SetSilent(4, true);
    Select({DisplayRowOf("0A1B2C000005")});
    window->execNetworkDialog = FillNetworkDialog("10.20.7.9", "admin");
    window->OnSetupIp();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(prompter.shown.back(), "Some Server Editing is timeout");
}

// An address check that answers only when the test lets it.
class HeldProbe final : public IAddressProbe {
  public:
    // Blocks whichever thread calls it until Release, then reports NoReply, so the address counts
    // as free.
    EchoResult Probe(uint32_t) override {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return free; });
        return EchoResult::NoReply;
    }
    void Release() {
        std::lock_guard lock(mutex);
        free = true;
        released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
};

// The address check is held open while the wait window is up, and the window's button is clicked
// before the check is released. The setup must end with no set request received, so setCount stays
// 0, and the address must stay unchanged.
TEST_F(MainWindowLab, CancelBeforeTheSendChangesNothing) {
    Search();
    Select({DisplayRowOf("0A1B2C000005")});
    auto probe = std::make_unique<HeldProbe>();
    HeldProbe& held = *probe;
    // The window takes ownership, and the test keeps only a reference through held.
    window->addressProbe = std::move(probe);
    window->execNetworkDialog = FillNetworkDialog("10.20.7.5", "admin");
    QSignalSpy ended(window.get(), &CNodarisDlg::setupFinished);
    window->OnSetupIp();
    // The window stays live while the address is checked.
    ASSERT_TRUE(window->WaitWindow()->isVisible());
    QTest::qWait(50);
    window->WaitWindow()->findChild<QPushButton*>()->click();
    held.Release();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(window->WaitWindow()->isVisible());
    EXPECT_TRUE(window->CommandsEnabled());
    EXPECT_EQ(responder->Camera(4)->setCount, 0);
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.0.21");
}

TEST_F(MainWindowLab, SetupProductIpChangesSecureCamerasByCgi) {
    RouteBetweenSubnets();
    // RequestLog takes the fleet position, 5 for "k6" and 2 for "yard", and its last entry is the
    // latest request.
    camsim::FleetWeb web(*responder, {true, "va0"});
    std::string error;
    lab.RunIn(cams, [&] { ASSERT_TRUE(web.Start(error)) << error; });
    Search();

    // Web mode 2 with the plain server on: Basic over HTTP, model letter A.
    Select({DisplayRowOf("0A1B2C000006")});
    window->execNetworkDialog =
        FillNetworkDialog("10.20.7.6", "admin", "10.20.0.1", "255.255.0.0", "root");
    QSignalSpy ended(window.get(), &CNodarisDlg::setupFinished);
    window->OnSetupIp();
    ASSERT_TRUE(ended.wait(15000));
    // A CGI success ends with an informational prompt under the program's caption, not with a new
    // search.
    EXPECT_EQ(prompter.shown.back(),
              "The camera accepted the new network settings. Search again "
              "to see it at its new address.");
    EXPECT_EQ(prompter.captions.back(), "Vistrel");
    const auto log = web.RequestLog(5);
    ASSERT_FALSE(log.empty());
    // The request target must start with the CGI path and the new Eth0Ip value.
    EXPECT_EQ(log.back().target.rfind("/cgi-bin/admin/net_setnetworkv2.cgi?Eth0Ip=10.20.7.6", 0),
              0u);

    // Web mode 4 over TLS with a wrong password: the row is marked.
    Select({DisplayRowOf("0A1B2C000003")});
    window->execNetworkDialog = FillNetworkDialog("10.20.7.3", "wrong");
    window->OnSetupIp();
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(Cell("0A1B2C000003", 7), "Authentication failed");
    EXPECT_TRUE(web.RequestLog(2).back().tls);
    web.Stop();
}

TEST_F(MainWindowLab, ContextMenuOffersSetupForSelectedCameras) {
    Search();
    // "lift" has web mode 8.
    Select({DisplayRowOf("0A1B2C000004")});
    // The zero-delay timer fires once the popup is showing. It checks the active popup and then
    // closes it, so the emit below can return.
    QTimer::singleShot(0, [] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "reducedMenu");
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), "Setup Product IP");
        menu->close();
    });
    emit window->List()->customContextMenuRequested(QPoint(5, 5));
}

// Each test enters a new namespace that has only loopback, so the tests do not depend on which
// tests ran before.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        // A namespace of its own with only loopback, whatever ran before.
        lab.Enter(lab.AddHost("startup"));
        env = TestEnvironment();
    }
    test::LabNetwork lab;
    AppEnvironment env;
    RecordingPrompter prompter;
};

// With the lock file already held, the second instance's Run returns 1 after showing exactly one
// message.
TEST_F(Startup, ASecondInstanceIsRefused) {
    const QString lock =
        QString::fromStdString((TempDir("vistrel-lock-") / "Vistrel.lock").string());
    QLockFile first(lock);
    ASSERT_TRUE(first.tryLock(0));
    CNodarisApp second(env, prompter, lock);
    EXPECT_EQ(second.Run(), 1);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "Another Vistrel is already working.");
}

// An empty language directory makes Run return 1 with kNoLanguageMessage. The argument "ipv 4" is
// still applied, so Ipv4Only holds even though Initialize stops at NoLanguage.
TEST_F(Startup, WithoutLanguageFilesTheProgramEnds) {
    env.langDir = TempDir("vistrel-nolang-");
    env.args = {"ipv 4"};
    CNodarisApp program(env, prompter,
                        QString::fromStdString((TempDir("vistrel-lock2-") / "l").string()));
    EXPECT_EQ(program.Run(), 1);
    EXPECT_EQ(prompter.shown.back(), kNoLanguageMessage);

    CNodarisDlg window(env, prompter);
    EXPECT_EQ(window.Initialize(), CNodarisDlg::InitResult::NoLanguage);
    EXPECT_TRUE(window.Ipv4Only());
}

// With only english.ini present, a request for "german.ini" still initializes, and texts come from
// English. The last prompt warns that there is no IPv4 adapter.
TEST_F(Startup, AMissingTranslationFallsBackToEnglish) {
    env.langDir = TempDir("vistrel-en-only-");
    std::filesystem::copy_file(std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Langs/english.ini",
                               env.langDir / "english.ini");
    env.languageFile = "german.ini";
    CNodarisDlg window(env, prompter);
    EXPECT_EQ(window.Initialize(), CNodarisDlg::InitResult::Ready);
    EXPECT_EQ(window.Text("ListServer", "IpType"), "IP type");
    // The lab's own namespace has only loopback.
    EXPECT_EQ(prompter.shown.back(),
              "No network adapter with an IPv4 address was found. Cameras cannot be searched.");
}

// Holding the client port bound on any address makes Initialize report PortBusy. Two messages are
// shown, and the first carries errcode 3.
TEST_F(Startup, ABusyReplyPortEndsTheProgram) {
    UniqueFd holder(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kKdspClientPort);
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    CNodarisDlg window(env, prompter);
    EXPECT_EQ(window.Initialize(), CNodarisDlg::InitResult::PortBusy);
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0], "Startup is failed(errcode=3)");
}

// A stored position of (0,0) is restored. Moving the window and closing it stores the new X of 30.
// An X of 50000 is not reused, so the window is placed elsewhere.
TEST_F(Startup, TheWindowReturnsToItsStoredPlace) {
    SettingsFile(env.settingsPath).WriteSetting("Nodaris", "X_POS", 0);
    SettingsFile(env.settingsPath).WriteSetting("Nodaris", "Y_POS", 0);
    {
        CNodarisDlg window(env, prompter);
        window.Initialize();
        EXPECT_EQ(window.pos(), QPoint(0, 0));
        window.move(30, 40);
        window.close();
    }
    EXPECT_EQ(SettingsFile(env.settingsPath).ReadSetting("Nodaris", "X_POS"), 30);
    SettingsFile(env.settingsPath).WriteSetting("Nodaris", "X_POS", 50000);  // off every screen
    CNodarisDlg window(env, prompter);
    window.Initialize();
    EXPECT_NE(window.pos().x(), 50000);
}

// Runs without the lab. The dialog is filled from a ServerInfo whose addresses are set with
// inet_pton, so they are in network byte order.
TEST(NetworkDialog, EnableRulesAndSet) {
    CLangIni lang;
    lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
    ASSERT_TRUE(lang.Load());
    RecordingPrompter prompter;
    CDialogNetwork dialog(lang, prompter);
    ServerInfo camera{};
    inet_pton(AF_INET, "10.20.0.5", &camera.ipAddress);
    inet_pton(AF_INET, "255.255.0.0", &camera.netmask);
    inet_pton(AF_INET, "10.20.0.1", &camera.gateway);
    camera.httpPort = 80;
    dialog.SetCamera(camera, "0A1B2C000005", SaveOption::SaveConfiguration);
    auto* ip = dialog.findChild<QLineEdit*>("ipAddress");
    auto* network = dialog.findChild<QCheckBox*>("network");
    auto* adminId = dialog.findChild<QLineEdit*>("adminId");
    auto* password = dialog.findChild<QLineEdit*>("password");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("mac")->text(), "0A1B2C000005");
    EXPECT_EQ(ip->text(), "10.20.0.5");
    EXPECT_TRUE(ip->isEnabled());
    EXPECT_TRUE(adminId->isEnabled());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    SaveArtifact(&dialog, "network-dialog.png");

    // DHCP disables the address fields and the network box, and Static enables them again.
    // Checking the network box disables the address field.
    dialog.findChild<QRadioButton*>("dhcp")->click();
    EXPECT_FALSE(ip->isEnabled());
    EXPECT_FALSE(network->isEnabled());
    dialog.findChild<QRadioButton*>("static")->click();
    EXPECT_TRUE(ip->isEnabled());
    network->click();
    EXPECT_FALSE(ip->isEnabled());
    network->click();

    // Refused entries keep the dialog open with the check's message.
    dialog.OnSet();
    EXPECT_EQ(prompter.shown.back(), "Enter the administrator password.");
    password->setText("secret");
    ip->setText("10.20.0.0");
    dialog.OnSet();
    EXPECT_EQ(prompter.shown.back(), "The IP address is not valid for this netmask.");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Answering No to the confirmation leaves it open too; Yes accepts.
    ip->setText("10.20.9.9");
    prompter.answer = false;
    dialog.OnSet();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    prompter.answer = true;
    dialog.OnSet();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    in_addr expected{};
    inet_pton(AF_INET, "10.20.9.9", &expected);
    // Image holds the accepted address in the same byte order that inet_pton gives.
    EXPECT_EQ(dialog.Image().ipAddress, expected.s_addr);
    EXPECT_EQ(dialog.Password(), "secret");

    // Web mode 8 cameras use the factory login: no fields to fill.
    camera.webMode = 8;
    dialog.SetCamera(camera, "0A1B2C000005", SaveOption::SaveConfiguration);
    EXPECT_FALSE(adminId->isEnabled());
    EXPECT_FALSE(password->isEnabled());
}

}  // namespace
}  // namespace vistrel

int main(int argc, char** argv) {
    // The platform has to be set before QApplication is constructed, because that is when it is
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "app_gui_test.moc"
