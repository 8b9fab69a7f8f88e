#pragma once

// The last step of every upgrade sequence: the camera has to come back with
// its firmware before the row counts as upgraded.

#include <chrono>
#include <string>

#include "upgrade/upgrade_requests.h"

namespace vistrel {

// How long a restarted camera is given to answer again, and the pause
// between two looks at it.
inline constexpr auto kConfirmLimit = std::chrono::minutes(5);
inline constexpr auto kConfirmInterval = std::chrono::seconds(10);

struct ConfirmRequest {
    std::string versionBefore;  // the firmware version read before the upgrade
    // The camera's own progress reached its end; false when a poll loop ran
    // out or its page went missing.
    bool finishingCompleted = true;
    bool noReboot = false;
};

struct ConfirmResult {
    bool ok = false;
    // "UpgradeSuccess", "CompleteChangeFirmware" (no restart asked),
    // "ChangeFileFail", "UpgradeSuccessButRebootFail" or "RecoveryMode".
    std::string statusKey;
    bool answered = false;
    std::string versionAfter;  // empty when it never told
};

// Asks the server information page through the session's clock until the
// camera answers with a version that settles the outcome, at most the limit.
// A changed version settles it. A completed finishing also succeeds with the
// same version (a reflash), but after a restart request only once a look
// found the camera gone: before that the answer may come from the old run.
ConfirmResult ConfirmUpgrade(UpgradeSession& session, const ConfirmRequest& request,
                             Clock::duration limit = kConfirmLimit);

}  // namespace vistrel
