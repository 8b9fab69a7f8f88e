// The check that a camera came back with its firmware, against a simulated
// camera whose server information page is scripted per poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "scripted_upgrade_camera.h"
#include "upgrade/upgrade_confirm.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using camsim::CamWebAuth;
using test::ScriptedUpgradeCamera;

// Server information page the confirmation polls for the firmware version.
constexpr const char* kInfoPage = "/asp-get/qvsvrinf.asp";

class Confirm : public ::testing::Test {
  protected:
    // Every test needs the loopback server, so it stops early if the server failed to start.
    void SetUp() override { ASSERT_TRUE(camera_.started); }

    // The page answers "missing" for the first missingPolls polls, then the
    // version (the page puts a letter before it).
    void Answers(const std::string& version, int missingPolls = 0) {
        camera_.server->SetPage(
            kInfoPage, [this, version, missingPolls](const camsim::CamWebRequest&) {
                // Post-increment counts this poll before comparing. With missingPolls 3, polls 0,
                // 1 and 2 answer missing and poll 3 gives the version.
                const bool missing = polls_++ < missingPolls;
                return camsim::CamWebAnswer{
                    200, "OK", "text/html",
                    missing ? "Site or Page Not Found" : "var SYS_VER='V" + version + "';"};
            });
    }

    // One answer per poll, the last one repeated; "" is a camera that
    // drops the connection (gone).
    void AnswersInTurn(std::vector<std::string> versions) {
        camera_.server->SetPage(kInfoPage, [this, versions](const camsim::CamWebRequest&) {
            const auto poll = static_cast<size_t>(polls_++);
            // Clamps to the last entry: with {"2.20", ""}, poll 0 answers 2.20 and every later
            // poll drops the connection.
            const std::string& version = versions[std::min(poll, versions.size() - 1)];
            camsim::CamWebAnswer answer{200, "OK", "text/html", "var SYS_VER='V" + version + "';"};
            answer.drop = version.empty();
            return answer;
        });
    }

    // Builds a fresh session per call with admin as user. restartAsked makes the session request a
    // reboot before confirming, which changes which answers count.
    ConfirmResult Run(ConfirmRequest request, const std::string& password = "admin",
                      bool restartAsked = false) {
        AccessContext context = camera_.Access().ContextFor(cancel_);
        UpgradeSession session(camera_.Cgi(), "admin", password, false, context);
        if (restartAsked) {
            session.RequestReboot();
        }
        // Taken after setup, so Waited() covers only the confirmation, measured on the fake clock
        // rather than real time.
        start_ = camera_.clock.Now();
        return ConfirmUpgrade(session, request);
    }
    Clock::duration Waited() const { return camera_.clock.Now() - start_; }

    ScriptedUpgradeCamera camera_{false, CamWebAuth::kBasic};
    CancelToken cancel_;
    // Atomic because the page handler bumps it while the test body resets and reads it.
    std::atomic<int> polls_{0};
    Clock::time_point start_;
};

TEST_F(Confirm, OutcomeByAnswerVersionAndFinishing) {
    struct Case {
        const char* name;
        std::string answer;
        bool completed, noReboot;
        bool ok;
        std::string status;
        bool waitedTheLimit;
    };
    // Each case asks with version 2.20 and the given completed and noReboot flags. Only an
    // unchanged version from a run that did not complete keeps polling until the limit; every
    // other answer decides on the first poll.
    const Case cases[] = {
        {"same-version reflash that completed", "2.20", true, false, true, "UpgradeSuccess", false},
        {"completed without a restart", "2.30", true, true, true, "CompleteChangeFirmware", false},
        {"loop ran out, version changed", "2.30", false, false, true, "UpgradeSuccess", false},
        {"loop ran out, version unchanged", "2.20", false, false, false, "ChangeFileFail", true},
        {"back in recovery mode", "2.20(RC)", true, false, false, "RecoveryMode", false},
    };
    for (const Case& c : cases) {
        polls_ = 0;
        Answers(c.answer);
        const ConfirmResult result = Run({"2.20", c.completed, c.noReboot});
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_EQ(result.statusKey, c.status) << c.name;
        EXPECT_TRUE(result.answered) << c.name;
        EXPECT_EQ(result.versionAfter, c.answer) << c.name;
        // The timed-out case must stop at or after the limit but within one interval of it.
        if (c.waitedTheLimit) {
            EXPECT_GE(Waited(), kConfirmLimit) << c.name;
            EXPECT_LT(Waited(), kConfirmLimit + kConfirmInterval) << c.name;
        } else {
            // Decided on the first poll, so the fake clock never moved.
            EXPECT_EQ(Waited(), 0s) << c.name;
            EXPECT_EQ(polls_, 1) << c.name;
        }
    }
}

// Three missing pages and then the new version: four polls and three intervals on the fake clock.
TEST_F(Confirm, WaitsThroughTheClockUntilThePageAnswers) {
    Answers("2.30", 3);
    const ConfirmResult result = Run({"2.20", false, false});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.statusKey, "UpgradeSuccess");
    EXPECT_EQ(polls_, 4);
    EXPECT_EQ(Waited(), 3 * kConfirmInterval);
}

TEST_F(Confirm, ACameraThatNeverAnswersIsAFailure) {
    Answers("2.30");
    camsim::CamWebFault down;
    // Every request to the page is dropped, so the camera never answers and the whole limit is
    // waited.
    down.dropAfterRequest = true;
    camera_.server->SetFault(kInfoPage, down);
    const ConfirmResult result = Run({"2.20", true, false});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.statusKey, "UpgradeSuccessButRebootFail");
    EXPECT_GE(Waited(), kConfirmLimit);
    EXPECT_LT(Waited(), kConfirmLimit + kConfirmInterval);
}

// With a restart requested, an answer with the old version counts only after a dropped poll showed
// the camera was gone, while a new version counts at once. versionAfter is empty when the final
// polls found the camera gone, as in the first case.
TEST_F(Confirm, AfterARestartRequestOnlyAnAnswerAfterTheCameraWasGoneCounts) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool ok;
        std::string status;
        std::string versionAfter;
    };
    const Case cases[] = {
        // Still up when first asked, then silent for good: never confirmed.
        {"never came back", {"2.20", ""}, false, "UpgradeSuccessButRebootFail", ""},
        {"reflash seen restarting", {"2.20", "", "", "2.20"}, true, "UpgradeSuccess", "2.20"},
        {"ignored the restart", {"2.20"}, false, "UpgradeSuccessButRebootFail", "2.20"},
        {"new version while still up", {"2.30"}, true, "UpgradeSuccess", "2.30"},
        {"recovery firmware before going",
         {"2.20(RC)", "", "2.30"},
         true,
         "UpgradeSuccess",
         "2.30"},
        {"back in recovery", {"2.20(RC)", "", "2.20(RC)"}, false, "RecoveryMode", "2.20(RC)"},
    };
    for (const Case& c : cases) {
        polls_ = 0;
        AnswersInTurn(c.answers);
        const ConfirmResult result = Run({"2.20", true, false}, "admin", true);
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_EQ(result.statusKey, c.status) << c.name;
        EXPECT_EQ(result.versionAfter, c.versionAfter) << c.name;
    }
}

TEST_F(Confirm, ARefusedPasswordStillMeansTheCameraIsBack) {
    // Cleared settings may have reset the password.
    Answers("2.30");
    // A wrong password still gives success with no wait, so a refused login counts as the camera
    // answering.
    const ConfirmResult result = Run({"2.20", true, false}, "wrong");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.statusKey, "UpgradeSuccess");
    EXPECT_EQ(Waited(), 0s);
}

}  // namespace
}  // namespace vistrel
