// Start-up of the program and its window, each in a namespace of its own.

#include <QLockFile>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "app/main/cnodaris_app.h"
#include "discovery/kdsp_packet.h"
#include "frontend/settings_file.h"
#include "gui_fixture.h"
#include "platform/unique_fd.h"

namespace vistrel {
namespace {

// Each test runs in a lab network namespace of its own, with a fresh environment and a prompter
// that records every message shown, so results do not depend on the host's adapters or on earlier
// tests.
class Startup : public ::testing::Test {
  protected:
    // Outside the lab the tests are skipped rather than run against the host's own network.
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        // A namespace of its own with only loopback, whatever ran before.
        lab.Enter(lab.AddHost("startup"));
        // The environment is reset only after entering the namespace, so each test starts from its
        // defaults.
        env = TestEnvironment();
    }
    test::LabNetwork lab;
    AppEnvironment env;
    RecordingPrompter prompter;
};

// The first QLockFile takes the lock with a zero timeout, so a second program given the same lock
// path must end with 1 after exactly one message.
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

// With an empty language folder, both the whole program and the window on its own stop: Run
// returns 1 with the no-language message last, and Initialize reports NoLanguage.
TEST_F(Startup, WithoutLanguageFilesTheProgramEnds) {
    env.langDir = TempDir("vistrel-nolang-");
    env.args = {"ipv 4"};
    CNodarisApp program(env, prompter,
                        QString::fromStdString((TempDir("vistrel-lock2-") / "l").string()));
    EXPECT_EQ(program.Run(), 1);
    EXPECT_EQ(prompter.shown.back(), kNoLanguageMessage);

    AppSession session(env.timings);
    CNodarisDlg window(env, prompter, session);
    EXPECT_EQ(window.Initialize(), CNodarisDlg::InitResult::NoLanguage);
    // The "ipv 4" argument has still been taken in before the language check stopped the window.
    EXPECT_TRUE(window.Ipv4Only());
}

// Only english.ini is copied, while german.ini is asked for; Initialize still reaches Ready and a
// key resolves to its English text.
TEST_F(Startup, AMissingTranslationFallsBackToEnglish) {
    env.langDir = TempDir("vistrel-en-only-");
    std::filesystem::copy_file(std::filesystem::path(VISTREL_SOURCE_DIR) / "data/Langs/english.ini",
                               env.langDir / "english.ini");
    env.languageFile = "german.ini";
    AppSession session(env.timings);
    CNodarisDlg window(env, prompter, session);
    EXPECT_EQ(window.Initialize(), CNodarisDlg::InitResult::Ready);
    EXPECT_EQ(window.Text("ListServer", "IpType"), "IP type");
    // The lab's own namespace has only loopback.
    EXPECT_EQ(prompter.shown.back(),
              "No network adapter with an IPv4 address was found. Cameras cannot be searched.");
}

// The KDSP client port is bound first, so the window cannot take it: Initialize reports PortBusy
// after two messages, the first carrying error code 3.
TEST_F(Startup, ABusyReplyPortEndsTheProgram) {
    UniqueFd holder(socket(AF_INET, SOCK_DGRAM, 0));
    // Value-initialised, so sin_addr is zero, which is INADDR_ANY, and the port is bound on every
    // address.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kKdspClientPort);
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    AppSession session(env.timings);
    CNodarisDlg window(env, prompter, session);
    EXPECT_EQ(window.Initialize(), CNodarisDlg::InitResult::PortBusy);
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0], "Startup is failed(errcode=3)");
}

TEST_F(Startup, TheWindowReturnsToItsStoredPlace) {
    SettingsFile(env.settingsPath).WriteSetting("Nodaris", "X_POS", 0);
    SettingsFile(env.settingsPath).WriteSetting("Nodaris", "Y_POS", 0);
    {
        AppSession session(env.timings);
        CNodarisDlg window(env, prompter, session);
        window.Initialize();
        EXPECT_EQ(window.pos(), QPoint(0, 0));
        window.move(30, 40);
        window.close();
    }
    EXPECT_EQ(SettingsFile(env.settingsPath).ReadSetting("Nodaris", "X_POS"), 30);
    SettingsFile(env.settingsPath).WriteSetting("Nodaris", "X_POS", 50000);  // off every screen
    AppSession session(env.timings);
    CNodarisDlg window(env, prompter, session);
    window.Initialize();
    // Only checks that the off-screen 50000 was not applied; where the window lands instead is
    // left open.
    EXPECT_NE(window.pos().x(), 50000);
}

}  // namespace
}  // namespace vistrel
