#include "upgrade/upgrade_confirm.h"

#include "upgrade/upgrade_job.h"
#include "upgrade/version_query.h"

namespace vistrel {

namespace {

struct Look {
    bool answered = false;
    std::string version;  // empty when the page gave none
};

Look LookAtCamera(UpgradeSession& session) {
    VersionResult version;
    const int code = QueryServerInfo(session, false, version);
    // A refused password is still a running camera (its settings may have
    // been cleared); a page without a version is one still starting.
    return {code == kCgiUnauthorized || !version.firmwareVersion.empty(), version.firmwareVersion};
}

bool InRecovery(const Look& look) {
    return look.version.find("(RC)") != std::string::npos;
}

// Without a restart asked any answer counts; after one, only an answer that
// follows a look finding the camera gone (it may still be on its way down).
bool BackFromRestart(const UpgradeSession& session) {
    return !session.RestartAsked() || session.SeenAwaySinceRestart();
}

ConfirmResult Confirmed(const ConfirmRequest& request, std::string versionAfter) {
    return {true, request.noReboot ? "CompleteChangeFirmware" : "UpgradeSuccess", true,
            std::move(versionAfter)};
}

}  // namespace

ConfirmResult ConfirmUpgrade(UpgradeSession& session, const ConfirmRequest& request,
                             Clock::duration limit) {
    Clock& clock = session.context().clock;
    const Clock::time_point deadline = clock.Now() + limit;
    Look look;
    for (;;) {
        look = LookAtCamera(session);
        // Before the camera was seen gone, an answer may still come from the
        // firmware it is leaving: only a changed version settles it then.
        const bool back = BackFromRestart(session);
        if (look.answered && back && InRecovery(look)) {
            return {false, "RecoveryMode", true, look.version};
        }
        const bool changed = look.answered && !InRecovery(look) && !look.version.empty() &&
                             look.version != request.versionBefore;
        if (changed || (look.answered && back && request.finishingCompleted)) {
            return Confirmed(request, look.version);
        }
        if (session.Cancelled() || clock.Now() >= deadline) {
            break;
        }
        session.Wait(kConfirmInterval);
    }
    if (look.answered && InRecovery(look)) {
        return {false, "RecoveryMode", true, look.version};
    }
    // Silent at the end, or answering all along with its old version after
    // a completed finishing: the restart did not bring it back.
    if (!look.answered || request.finishingCompleted) {
        return {false, "UpgradeSuccessButRebootFail", look.answered, look.version};
    }
    return {false, "ChangeFileFail", true, look.version};
}

}  // namespace vistrel
