// The password change and the web port change against a simulated camera's
// web server on loopback: plain and TLS, Basic and Digest.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera_cgi.h"
#include "security/password_change.h"
#include "security/web_ports.h"
#include "web/cam_web_server.h"

namespace vistrel {
namespace {

using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebConfig;
using camsim::CamWebFault;
using camsim::CamWebRequest;
using camsim::CamWebServer;

// The camera pages the sequences call: a root-password change, the default-password page that
// follows a redirect, and the web-port CGI.
constexpr const char* kRootPage = "/goform/admin/NssChangeRootPassword";
constexpr const char* kDefaultPage = "/goform/NssChangeDefaultRootPassword";
constexpr const char* kPortsPage = "/cgi-bin/admin/nsssetappports.cgi";

// One lock shared by every test, handed to each JobAccess that builds an access context.
std::mutex tlsLock;

// Parameterised over plain or TLS and Basic or Digest authentication; the instantiation at the end
// runs all four combinations.
class CameraSequences : public ::testing::TestWithParam<std::tuple<bool, CamWebAuth>> {
  protected:
    void SetUp() override {
        CamWebConfig config;
        config.tls = Tls();
        config.auth = std::get<1>(GetParam());
        config.user = "admin";
        config.password = "old pw";
        // The server advertises '2' for Digest and '1' for Basic.
        config.isAuth = config.auth == CamWebAuth::kDigest ? '2' : '1';
        server_ = std::make_unique<CamWebServer>(config);
        server_->SetPage("/admin/aindex.asp", [](const CamWebRequest&) {
            return CamWebAnswer{200, "OK", "text/html", "<html></html>"};
        });
        // A camera that checks the old password and takes the new one at once.
        for (const char* page : {kRootPage, kDefaultPage}) {
            // The handler checks the old password against stored_ and requires both new entries to
            // match. It then stores the new password, and the camera's credentials change only
            // when takesNewPassword_ is set, which lets a test make the camera report success
            // while still wanting the old password.
            server_->SetPage(page, [this, page](const CamWebRequest& request) {
                if (redirect_ && page == kRootPage) {
                    return CamWebAnswer{302, "Found", "text/plain", ""};
                }
                const auto query = camsim::ParseCgiQuery(request.query);
                if (!query || query->at("OldPassword") != stored_ ||
                    query->at("Password1") != query->at("Password2")) {
                    return CamWebAnswer{400, "Bad Request", "text/plain", ""};
                }
                stored_ = query->at("Password1");
                if (takesNewPassword_) {
                    server_->SetCredentials("admin", stored_);
                }
                return CamWebAnswer{successStatus_, "OK", "text/plain", ""};
            });
        }
        server_->SetPage(kPortsPage, [](const CamWebRequest&) {
            return CamWebAnswer{200, "OK", "text/plain", "OK"};
        });
        ASSERT_EQ(server_->Start(), 0);
    }

    bool Tls() const { return std::get<0>(GetParam()); }

    // A TLS camera has web mode 4 and HTTP flag 0, a plain one web mode 0 and flag 1; the port is
    // the running server's.
    CgiCamera Camera() const {
        CgiCamera camera;
        camera.ipAddress = "127.0.0.1";
        camera.modelType = 'A';
        camera.webMode = Tls() ? 4 : 0;
        camera.webHttpFlag = Tls() ? 0 : 1;
        camera.httpPort = server_->Port();
        return camera;
    }

    PasswordChangeResult Change(const std::string& oldPassword = "old pw",
                                const std::string& newPassword = "Xy+&%#=12345") {
        CancelToken cancel;
        AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
        return ChangeCameraPassword(Camera(), {"admin", oldPassword, newPassword, newPassword},
                                    context);
    }

    // The pages the camera answered, in order, without the access probe.
    std::vector<std::string> Answered() const {
        std::vector<std::string> pages;
        for (const auto& entry : server_->RequestLog()) {
            // 401 challenges and the access probe are left out, and the query is cut off, so only
            // each page and its final status remain.
            if (entry.status != 401 && entry.target != kAccessProbePath) {
                pages.push_back(entry.target.substr(0, entry.target.find('?')) + " " +
                                std::to_string(entry.status));
            }
        }
        return pages;
    }

    std::unique_ptr<CamWebServer> server_;
    std::string stored_ = "old pw";
    bool takesNewPassword_ = true;
    bool redirect_ = false;
    int successStatus_ = 200;  // the change page sends to the default-password page
};

TEST_P(CameraSequences, PasswordIsChangedExactlyAndConfirmed) {
    const PasswordChangeResult result = Change();
    EXPECT_EQ(result.outcome, RowOutcome::kSucceeded);
    EXPECT_EQ(result.statusKey, "OK");
    EXPECT_EQ(result.confirmation, PasswordConfirmation::kConfirmed);
    EXPECT_EQ(stored_, "Xy+&%#=12345");
    // A successful change is followed by a fetch of the admin index page, which confirms that the
    // new password is taken.
    EXPECT_EQ(Answered(),
              (std::vector<std::string>{std::string(kRootPage) + " 200", "/admin/aindex.asp 200"}));
}

TEST_P(CameraSequences, DefaultPasswordPageAfterARedirect) {
    redirect_ = true;
    EXPECT_EQ(Change().statusKey, "OK");
    EXPECT_EQ(stored_, "Xy+&%#=12345");
    EXPECT_EQ(Answered(), (std::vector<std::string>{std::string(kRootPage) + " 302",
                                                    std::string(kDefaultPage) + " 200",
                                                    "/admin/aindex.asp 200"}));

    // Only 200 or 204 from the second page counts.
    server_->SetFault(kDefaultPage, CamWebFault{.status = 500});
    const PasswordChangeResult failed = Change("Xy+&%#=12345", "Other-pw-9");
    EXPECT_EQ(failed.statusKey, "Fail");
    EXPECT_EQ(failed.confirmation, PasswordConfirmation::kNotTried);
    EXPECT_NE(failed.detail.find("default-password page"), std::string::npos) << failed.detail;
}

TEST_P(CameraSequences, PasswordChangeFailures) {
    // A wrong old password is flagged as refused and leaves stored_ unchanged.
    const PasswordChangeResult wrongOld = Change("not it");
    EXPECT_EQ(wrongOld.statusKey, "Fail");
    EXPECT_TRUE(wrongOld.oldPasswordRefused);
    EXPECT_EQ(stored_, "old pw");

    // The camera said OK but still wants the old password.
    takesNewPassword_ = false;
    // The page stores the new password and answers OK, but the camera's credentials stay at the
    // old one, so the confirmation fetch is refused and the row fails without blaming the old
    // password.
    const PasswordChangeResult notTaken = Change();
    EXPECT_EQ(notTaken.outcome, RowOutcome::kFailed);
    EXPECT_EQ(notTaken.statusKey, "Fail");
    EXPECT_EQ(notTaken.confirmation, PasswordConfirmation::kRefused);
    EXPECT_FALSE(notTaken.oldPasswordRefused);

    // Without the access page's answer Basic is sent: a 401 then does not
    // show that the password was wrong.
    server_->SetFault(kAccessProbePath, CamWebFault{.dropAfterRequest = true});
    const PasswordChangeResult unprobed = Change("not it");
    EXPECT_EQ(unprobed.statusKey, "Fail");
    EXPECT_FALSE(unprobed.oldPasswordRefused);
    EXPECT_NE(unprobed.detail.find("access page did not answer"), std::string::npos)
        << unprobed.detail;
}

TEST_P(CameraSequences, UnansweredConfirmationLeavesOkUnconfirmed) {
    server_->RemovePage("/admin/aindex.asp");
    // A 404 on the confirmation page leaves the change reported OK but only not confirmed, with
    // the 404 in the detail.
    const PasswordChangeResult missing = Change();
    EXPECT_EQ(missing.statusKey, "OK");
    EXPECT_EQ(missing.confirmation, PasswordConfirmation::kNotConfirmed);
    EXPECT_NE(missing.detail.find("404"), std::string::npos) << missing.detail;

    // A 204 from the change page also counts as success; the second change starts from the
    // password the first one set.
    successStatus_ = 204;
    server_->SetFault("/admin/aindex.asp", CamWebFault{.dropAfterRequest = true});
    const PasswordChangeResult dropped = Change("Xy+&%#=12345", "Second-pw-2");
    EXPECT_EQ(dropped.statusKey, "OK");
    EXPECT_EQ(dropped.confirmation, PasswordConfirmation::kNotConfirmed);
}

TEST_P(CameraSequences, WebPortsGoOutAsTypedAndAreJudged) {
    const WebPortSettings settings{true, 8080, true, 8443, true};
    auto set = [&](const std::string& password = "old pw") {
        CancelToken cancel;
        AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
        return SetCameraWebPorts(Camera(), settings, "admin", password, context);
    };
    EXPECT_EQ(set().statusKey, "OK");
    const auto log = server_->RequestLog();
    ASSERT_FALSE(log.empty());
    // The request as sent must equal WebPortsCgiPath for the settings, and must use TLS exactly
    // when the camera does.
    EXPECT_EQ(log.back().target, WebPortsCgiPath(settings));
    EXPECT_EQ(log.back().tls, Tls());

    const WebPortsResult refused = set("wrong");
    EXPECT_EQ(refused.statusKey, "Fail");
    EXPECT_TRUE(refused.passwordRefused);

    // Under Basic, 400 and 404 fail while 500 or a dropped connection count as OK. Under Digest,
    // every case fails, because the fault also answers the challenge request.
    const struct {
        CamWebFault fault;
        const char* statusKey;
    } cases[] = {
        {{.status = 400}, "Fail"},
        {{.status = 404}, "Fail"},
        {{.status = 500}, "OK"},
        {{.dropAfterRequest = true}, "OK"},  // a camera moving its servers
    };
    for (const auto& c : cases) {
        server_->SetFault(kPortsPage, c.fault);
        // A Digest request waits for its challenge, which the fault answers
        // too: the request itself never goes out.
        const bool digest = std::get<1>(GetParam()) == CamWebAuth::kDigest;
        EXPECT_EQ(set().statusKey, digest ? "Fail" : c.statusKey) << c.fault.status;
    }

    // The probe is dropped and the port page's fault is reset to the empty CamWebFault, so the
    // wrong password's 401 is reported as a failure without claiming the password was refused.
    server_->SetFault(kAccessProbePath, CamWebFault{.dropAfterRequest = true});
    server_->SetFault(kPortsPage, CamWebFault{});
    const WebPortsResult unprobed = set("wrong");
    EXPECT_EQ(unprobed.statusKey, "Fail");
    EXPECT_FALSE(unprobed.passwordRefused) << unprobed.detail;
}

TEST_P(CameraSequences, UnreachableCameraFailsAndAStopCancels) {
    const CgiCamera camera = Camera();
    // With the server stopped, both sequences fail with the detail "connection refused".
    server_->Stop();
    CancelToken cancel;
    AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
    const PasswordChangeResult password =
        ChangeCameraPassword(camera, {"admin", "old pw", "new pw", "new pw"}, context);
    EXPECT_EQ(password.statusKey, "Fail");
    EXPECT_EQ(password.detail, "connection refused");
    const WebPortsResult ports = SetCameraWebPorts(camera, {}, "admin", "old pw", context);
    EXPECT_EQ(ports.statusKey, "Fail");
    EXPECT_EQ(ports.detail, "connection refused");

    // Once the token is cancelled, both calls report kCancelled instead of failing.
    cancel.Cancel();
    EXPECT_EQ(ChangeCameraPassword(camera, {"admin", "a", "b", "b"}, context).outcome,
              RowOutcome::kCancelled);
    EXPECT_EQ(SetCameraWebPorts(camera, {}, "admin", "a", context).outcome, RowOutcome::kCancelled);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, CameraSequences,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(CamWebAuth::kBasic,
                                                              CamWebAuth::kDigest)));

}  // namespace
}  // namespace vistrel
