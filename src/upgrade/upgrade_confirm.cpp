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

ConfirmResult Confirmed(const ConfirmRequest& request, std::string versionAfter) {
    return {true, request.noReboot ? "CompleteChangeFirmware" : "UpgradeSuccess", true,
            std::move(versionAfter)};
}

}  // namespace

ConfirmResult ConfirmUpgrade(UpgradeSession& session, const ConfirmRequest& request,
                             Clock::duration limit) {
    Clock& clock = session.context().clock;
    const Clock::time_point deadline = clock.Now() + limit;
    ConfirmResult unchanged{false, "ChangeFileFail", false, ""};
    for (;;) {
        const Look look = LookAtCamera(session);
        if (look.answered) {
            if (look.version.find("(RC)") != std::string::npos) {
                return {false, "RecoveryMode", true, look.version};
            }
            const bool changed = !look.version.empty() && look.version != request.versionBefore;
            if (request.finishingCompleted || changed) {
                return Confirmed(request, look.version);
            }
            // It may still be on its way down to restart: look again.
            unchanged.answered = true;
            unchanged.versionAfter = look.version;
        }
        if (session.Cancelled() || clock.Now() >= deadline) {
            break;
        }
        session.Wait(kConfirmInterval);
    }
    if (!unchanged.answered) {
        return {false, "UpgradeSuccessButRebootFail", false, ""};
    }
    return unchanged;
}

}  // namespace vistrel
