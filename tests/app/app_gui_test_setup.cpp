// "Setup Product IP" from the main window and the network dialog, against
// simulated cameras in the lab, on the offscreen platform.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>

#include "app/main/csearch_dlg.h"
#include "app/netsetup/cdialog_network.h"
#include "app/netsetup/setup_ip_controller.h"
#include "fleet_web.h"
#include "frontend/lang_ini.h"
#include "gui_fixture.h"
#include "http/cgi_call.h"

namespace vistrel {
namespace {

TEST_F(MainWindowLab, SetupProductIpChangesCamerasByKdspAndEndsEarly) {
    ASSERT_TRUE(responder->UpdateCamera(4, [](camsim::SimCamera& camera) {
        inet_pton(AF_INET, "10.20.0.1", &camera.info.gateway);
    }));
    Search();
    // The first camera leaves its router behind: gateway 0.0.0.0 is none.
    for (const auto& [mac, ip, gateway] : {std::tuple{"0A1B2C000005", "10.20.7.7", "0.0.0.0"},
                                           std::tuple{"0A1B2C000001", "10.20.7.8", "10.20.0.1"}}) {
        Select({DisplayRowOf(mac)});
        window->List()->setCurrentIndex(Model()->index(DisplayRowOf(mac), 0));
        window->SetupIp().execNetworkDialog = FillNetworkDialog(ip, "admin", gateway);
        std::vector<int> progress;
        auto watch = QObject::connect(window.get(), &CNodarisDlg::progressShown,
                                      [&](int p) { progress.push_back(p); });
        QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
        window->SetupIp().OnSetupIp();
        ASSERT_TRUE(finished.wait(15000)) << mac;
        QObject::disconnect(watch);
        EXPECT_EQ(Cell(mac, 2), ip);
        EXPECT_EQ(Cell(mac, 7), "Found");
        // The camera answered the first pass: the search did not run its 18 passes.
        EXPECT_LT(progress.size(), 4u) << mac;
        EXPECT_EQ(window->SetupIp().RememberedPassword(), "admin");
    }
    EXPECT_EQ(responder->Camera(4)->info.gateway, 0u);
    EXPECT_EQ(
        std::count(prompter.shown.begin(), prompter.shown.end(), "Some Server Editing is timeout"),
        0);
}

TEST_F(MainWindowLab, SetupProductIpRefusalsAndTimeout) {
    Search();
    Select({DisplayRowOf("0A1B2C000005")});

    // An address another host of the lab already holds.
    RouteBetweenSubnets();
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.0.1", "admin");
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(ended.wait(5000));
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_NE(prompter.shown.back().find("10.20.0.1"), std::string::npos);
    EXPECT_EQ(prompter.captions.back(), "Error");
    EXPECT_TRUE(window->CommandsEnabled());

    // A wrong password: the camera's refusal marks the row.
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.9", "wrong");
    QSignalSpy finished(window.get(), &CNodarisDlg::searchFinished);
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(Cell("0A1B2C000005", 7), "Authentication failed");
    EXPECT_EQ(Cell("0A1B2C000005", 2), "10.20.0.21");

    // A camera that never comes back.
    responder->SetSilent(4, true);
    Select({DisplayRowOf("0A1B2C000005")});
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.9", "admin");
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(prompter.shown.back(), "Some Server Editing is timeout");
}

TEST_F(MainWindowLab, CancelBeforeTheSendChangesNothing) {
    Search();
    Select({DisplayRowOf("0A1B2C000005")});
    auto probe = std::make_unique<HeldProbe>();
    HeldProbe& held = *probe;
    window->SetupIp().addressProbe = std::move(probe);
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.5", "admin");
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    window->SetupIp().OnSetupIp();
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
    camsim::FleetWeb web(*responder, {true, "va0"});
    std::string error;
    lab.RunIn(cams, [&] { ASSERT_TRUE(web.Start(error)) << error; });
    Search();

    // Web mode 2 with the plain server on: Basic over HTTP, model letter A.
    Select({DisplayRowOf("0A1B2C000006")});
    window->SetupIp().execNetworkDialog =
        FillNetworkDialog("10.20.7.6", "admin", "10.20.0.1", "255.255.0.0", "root");
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(prompter.shown.back(),
              "The camera accepted the new network settings. Search again "
              "to see it at its new address.");
    EXPECT_EQ(prompter.captions.back(), "Vistrel");
    const auto log = web.RequestLog(5);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().target.rfind("/cgi-bin/admin/net_setnetworkv2.cgi?Eth0Ip=10.20.7.6", 0),
              0u);

    // Web mode 4 over TLS with a wrong password: the row is marked.
    Select({DisplayRowOf("0A1B2C000003")});
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.3", "wrong");
    window->SetupIp().OnSetupIp();
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(Cell("0A1B2C000003", 7), "Authentication failed");
    EXPECT_TRUE(web.RequestLog(2).back().tls);
    web.Stop();
}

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
    // An empty gateway field asks for one; text that is no address names its field.
    auto* gateway = dialog.findChild<QLineEdit*>("gateway");
    ASSERT_NE(gateway, nullptr);
    ip->setText("10.20.9.9");
    gateway->setText(" ");
    dialog.OnSet();
    EXPECT_EQ(prompter.shown.back(), lang.GetText("Message", "EmptyGateway"));
    gateway->setText("10.20.0");
    dialog.OnSet();
    EXPECT_EQ(prompter.shown.back(), lang.GetText("Message", "GatewayFormat"));
    // What an installer can type: letters are not taken, an octet above 255 is.
    ip->clear();
    QTest::keyClicks(ip, "10.20.x0.300");
    EXPECT_EQ(ip->text(), "10.20.0.300");
    gateway->setText("10.20.0.1");
    dialog.OnSet();
    EXPECT_EQ(prompter.shown.back(),
              "Enter the IP address as four numbers from 0 to 255 separated by dots, such as "
              "192.168.0.10 (no spaces, no leading zeros).");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Answering No to the confirmation leaves it open too; Yes accepts, here
    // for a network without a router.
    ip->setText("10.20.9.9");
    gateway->setText("0.0.0.0");
    prompter.answer = false;
    dialog.OnSet();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    prompter.answer = true;
    dialog.OnSet();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    in_addr expected{};
    inet_pton(AF_INET, "10.20.9.9", &expected);
    EXPECT_EQ(dialog.Image().ipAddress, expected.s_addr);
    EXPECT_EQ(dialog.Image().gateway, 0u);
    EXPECT_EQ(dialog.Password(), "secret");

    // Web mode 8 cameras use the factory login: no fields to fill.
    camera.webMode = 8;
    dialog.SetCamera(camera, "0A1B2C000005", SaveOption::SaveConfiguration);
    EXPECT_FALSE(adminId->isEnabled());
    EXPECT_FALSE(password->isEnabled());
}

// The cameras' web servers run too, reachable from the workstation.
class CgiLab : public MainWindowLab {
  protected:
    void SetUp() override {
        MainWindowLab::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RouteBetweenSubnets();
        web = std::make_unique<camsim::FleetWeb>(*responder, camsim::FleetWebOptions{true, "va0"});
        std::string error;
        lab.RunIn(cams, [&] { ASSERT_TRUE(web->Start(error)) << error; });
        Search();
    }
    void TearDown() override {
        if (web) {
            web->Stop();
        }
        MainWindowLab::TearDown();
    }
    // Runs the setup of one camera to its end (no refresh search follows a CGI change).
    void ChangeByCgi(const char* mac, const char* ip, const char* password) {
        Select({DisplayRowOf(mac)});
        window->SetupIp().execNetworkDialog =
            FillNetworkDialog(ip, password, "10.20.0.1", "255.255.0.0", "root");
        QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
        window->SetupIp().OnSetupIp();
        ASSERT_TRUE(ended.wait(15000));
    }

    // Every page the change asks for waits far beyond any time-out.
    void SilenceWebServer(size_t camera) {
        for (const char* path : {kAccessProbePath, "/cgi-bin/admin/net_setnetworkv2.cgi"}) {
            web->SetFault(camera, path, camsim::CamWebFault{.delayMs = 600000});
        }
    }

    // What the window's CGI sequence ended with; it outlives the window.
    struct CgiWatch {
        std::atomic<bool> ended{false};
        std::atomic<CgiResult> result{CgiResult::kChanged};
    };
    class WatchedCgi final : public INetworkCgi {
      public:
        WatchedCgi(std::unique_ptr<INetworkCgi> inner, std::shared_ptr<CgiWatch> watch)
            : inner_(std::move(inner)), watch_(std::move(watch)) {}
        CgiRun Run(const NetworkChange& change) override {
            const CgiRun run = inner_->Run(change);
            watch_->result = run.result;
            watch_->ended = true;
            return run;
        }

      private:
        std::unique_ptr<INetworkCgi> inner_;
        std::shared_ptr<CgiWatch> watch_;
    };
    std::shared_ptr<CgiWatch> WatchCgi() {
        auto watch = std::make_shared<CgiWatch>();
        auto make = window->SetupIp().makeCgi;
        window->SetupIp().makeCgi = [make, watch](std::mutex& tlsLock, CgiSessionOptions options) {
            return std::make_unique<WatchedCgi>(make(tlsLock, std::move(options)), watch);
        };
        return watch;
    }

    // Starts a change of the web mode 2 camera and returns once its send is under way.
    void StartSilentChange() {
        SilenceWebServer(5);
        Select({DisplayRowOf("0A1B2C000006")});
        window->SetupIp().execNetworkDialog =
            FillNetworkDialog("10.20.7.6", "admin", "10.20.0.1", "255.255.0.0", "root");
        QSignalSpy sending(&window->SetupIp(), &CSetupIpController::sendStarted);
        window->SetupIp().OnSetupIp();
        ASSERT_TRUE(sending.wait(15000));
        // Lets the probe reach its read; a stop before it ends the change the same way.
        QTest::qWait(300);
    }

    std::unique_ptr<camsim::FleetWeb> web;
};

TEST_F(CgiLab, CancelEndsAChangeThatWaitsForASilentWebServer) {
    const auto watch = WatchCgi();
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    StartSilentChange();
    window->WaitWindow()->findChild<QPushButton*>()->click();
    ASSERT_TRUE(ended.wait(15000));
    // Left alone, the silent server's change counts as accepted once its
    // reads time out (a camera may drop the connection while it changes).
    EXPECT_EQ(watch->result.load(), CgiResult::kCancelled);
    EXPECT_FALSE(window->WaitWindow()->isVisible());
    EXPECT_TRUE(window->CommandsEnabled());
    EXPECT_EQ(Cell("0A1B2C000006", 7), "Found");
    EXPECT_EQ(std::count_if(prompter.shown.begin(), prompter.shown.end(),
                            [](const std::string& text) {
                                return text.find("accepted") != std::string::npos;
                            }),
              0);
}

TEST_F(CgiLab, ClosingTheWindowMidChangeStopsTheCgiRequests) {
    const auto watch = WatchCgi();
    StartSilentChange();
    window.reset();
    // The worker was joined: it ended, and by the stop, not by its time-outs.
    EXPECT_TRUE(watch->ended);
    EXPECT_EQ(watch->result.load(), CgiResult::kCancelled);
}

TEST_F(CgiLab, AnAcceptedChangeClearsAnEarlierRefusal) {
    ChangeByCgi("0A1B2C000006", "10.20.7.6", "wrong");
    ASSERT_EQ(Cell("0A1B2C000006", 7), "Authentication failed");
    EXPECT_EQ(window->PaneText(1), "Found: 6");
    ChangeByCgi("0A1B2C000006", "10.20.7.6", "admin");
    EXPECT_EQ(Cell("0A1B2C000006", 7), "Found");
    EXPECT_EQ(window->PaneText(1), "Found: 7");
}

TEST_F(CgiLab, ARefusalMarksItsCameraWhateverTheListDidMeanwhile) {
    Select({DisplayRowOf("0A1B2C000003")});
    auto probe = std::make_unique<HeldProbe>();
    HeldProbe& held = *probe;
    window->SetupIp().addressProbe = std::move(probe);
    window->SetupIp().execNetworkDialog = FillNetworkDialog("10.20.7.3", "wrong");
    QSignalSpy ended(&window->SetupIp(), &CSetupIpController::setupFinished);
    window->SetupIp().OnSetupIp();
    // While the change is under way the list is rebuilt without its first
    // camera: every later camera moves up one place.
    window->OnClear();
    responder->SetSilent(0, true);
    Search();
    held.Release();
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(Cell("0A1B2C000003", 7), "Authentication failed");
    EXPECT_EQ(Column(7).count("Authentication failed"), 1);
}

}  // namespace
}  // namespace vistrel
