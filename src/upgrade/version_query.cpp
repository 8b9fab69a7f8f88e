/*
 * Reads a camera's versions, both for the version query job and for the upgrade sequences.
 * QueryCameraVersion takes the recovery path when the listed version text contains "(RC)".
 * Otherwise it takes the normal path: probe access, read the server information page, then read
 * the update page, which has an older "Build" form or a newer form that also fetches /version.js.
 * Each step fills one VersionResult and returns on the first failure with its statusKey set. The
 * session carries the probe values and the product code between steps, and later requests use them
 * to choose their authentication.
 */
#include "upgrade/version_query.h"

#include <chrono>

#include "platform/thread_priority.h"
#include "upgrade/upgrade_pages.h"

namespace vistrel {

namespace {

// RecoveryVersion waits this long through the session before it asks for the server information
// page.
constexpr auto kRecoveryPause = std::chrono::seconds(1);

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool Fail(VersionResult& version, std::string statusKey) {
    version.outcome = RowOutcome::kFailed;
    version.statusKey = std::move(statusKey);
    return false;
}

bool FailForCode(VersionResult& version, int code) {
    // Unauthorized maps to AuthFail, and every other code passed here maps to ConfigurationFail.
    return Fail(version, code == kCgiUnauthorized ? "AuthFail" : "ConfigurationFail");
}

// The older page form ("Build"): one date stands for both versions, and the
// component text is cut into 8-character pieces.
bool ReadBuildForm(std::string_view page, VersionResult& version) {
    const auto model = ReadQuotedValue(page, "SYS_MODEL");
    const auto components = ReadQuotedValue(page, "SYF_STR2");
    const auto date = ReadQuotedValue(page, "SYS_DATE");
    // All three fields must be present; otherwise the form fails as ParsingFail before anything is
    // written to the result.
    if (!model || !components || !date) {
        return Fail(version, "ParsingFail");
    }
    version.model = WithoutBlanks(*model);
    for (std::string& piece : SplitIntoPiecesOf8(*components)) {
        version.components.push_back(std::move(piece));
    }
    version.webVersion = WithoutBlanks(*date);
    version.firmwareVersion = version.webVersion;
    return true;
}

bool ReadNewerForm(UpgradeSession& session, std::string_view page, int revisionType,
                   VersionResult& version) {
    // Without the access page's Digest the product code chooses the scheme,
    // and the family letter is needed below.
    if ((!session.ProbeGivesDigest() && version.productCode.empty()) || !version.family) {
        return Fail(version, kProductCodeFailText);
    }
    std::string versionJs;
    // /version.js is fetched before the page is parsed, and only its unauthorized or no-answer
    // codes end the read. With other codes the read goes on with whatever text came back, and that
    // text is used only for family 'b'.
    const int code =
        session.Get(kVersionJsPath, kUpdatePageTimeoutSec, AuthRule::kProductCode, &versionJs);
    if (code == kCgiUnauthorized || code == kCgiNoAnswer) {
        return FailForCode(version, code);
    }
    const auto model = ReadQuotedValue(page, "SYS_MODEL");
    const auto components = ReadQuotedValue(page, "SYF_STR2");
    const auto firmware = ReadQuotedValue(page, "SYS_VER");
    if (!model || !components || !firmware) {
        return Fail(version, "ParsingFail");
    }
    version.model = WithoutBlanks(*model);
    version.firmwareVersion = WithoutBlanks(*firmware);
    // The entries come from the family, the component text and the revision type that the server
    // information page gave.
    for (std::string& entry : ComponentList(*version.family, *components, revisionType)) {
        version.components.push_back(std::move(entry));
    }
    // The web version equals the firmware version, except on family 'b', where it is read from
    // /version.js.
    version.webVersion = version.firmwareVersion;
    if (*version.family == 'b') {
        const auto web = WebVersionFromVersionJs(versionJs);
        if (!web) {
            return Fail(version, "ParsingFail");
        }
        version.webVersion = *web;
    }
    return true;
}

VersionResult RecoveryVersion(UpgradeSession& session, IRowProgress& progress) {
    VersionResult version;
    version.mode = UpgradeMode::kRecovery;
    progress.Update({"GetVersionProgress", "", 0});
    session.Wait(kRecoveryPause);
    // A negative return means the request failed and version already holds the failure status.
    if (QueryServerInfo(session, true, version) < 0) {
        return version;
    }
    // Here the outcome is left as it was initialised, while the row reports NormalMode.
    if (!Contains(version.firmwareVersion, "(RC)")) {
        // It left recovery mode since it was listed.
        version.statusKey = "NormalMode";
        return version;
    }
    version.outcome = RowOutcome::kSucceeded;
    version.statusKey = kRawVersionKey;
    version.detail = version.firmwareVersion;
    return version;
}

VersionResult NormalVersion(UpgradeSession& session, IRowProgress& progress) {
    VersionResult version;
    progress.Update({"GetVersionProgress", "", 0});
    // The probe runs first so that the session knows which authentication the following page
    // requests use.
    ProbeUpgradeAccess(session);
    const int revisionType = QueryServerInfo(session, false, version);
    // A missing page gives 0, which is not a failure, and the query continues with revision type
    // 0.
    if (revisionType < 0) {
        return version;
    }
    // A camera listed as normal that reports a recovery firmware is switched to recovery mode, and
    // its update page is not read.
    if (Contains(version.firmwareVersion, "(RC)")) {
        version.mode = UpgradeMode::kRecovery;
        version.statusKey = "RecoveryMode";
        return version;
    }
    if (!QueryUpdatePage(session, revisionType, version)) {
        return version;
    }
    version.outcome = RowOutcome::kSucceeded;
    version.statusKey = kVersionResultKey;
    // The detail holds the web version and the firmware version on two lines.
    version.detail = version.webVersion + "\n" + version.firmwareVersion;
    return version;
}

}  // namespace

void ProbeUpgradeAccess(UpgradeSession& session) {
    const AccessProbe probe =
        ProbeCameraAccess(session.camera(), kProbeUpgrade, session.user(), session.password(),
                          session.context(), session.useTls(), session.ipv4Only());
    // Only the limit and auth values of the probe reach the session.
    session.SetProbe(probe.isLimit, probe.isAuth);
}

int QueryServerInfo(UpgradeSession& session, bool recoveryForm, VersionResult& version) {
    std::string answer;
    // The recovery firmware is asked as if the access page had said 0 and 0.
    const int code = session.Get(kServerInfoPath, kServerInfoTimeoutSec,
                                 recoveryForm ? AuthRule::kBasicOnly : AuthRule::kProbe, &answer);
    if (code == kCgiUnauthorized || code == kCgiNoAnswer) {
        FailForCode(version, code);
        return code;
    }
    // For a missing page, 0 is returned with nothing read, and version keeps its fields.
    if (code == kCgiPageMissing) {
        return 0;
    }
    const ServerInfoFields fields = ReadServerInfoPage(answer, recoveryForm);
    if (fields.firmwareVersion) {
        version.firmwareVersion = *fields.firmwareVersion;
    }
    if (fields.productCode) {
        version.productCode = *fields.productCode;
        version.family = FamilyLetter(version.productCode);
        session.SetProductCode(version.productCode);
    }
    if (fields.componentText) {
        version.componentText = *fields.componentText;
    }
    version.revisionType = fields.revisionType;
    return fields.revisionType;
}

bool QueryUpdatePage(UpgradeSession& session, int revisionType, VersionResult& version) {
    std::string page;
    const int code = session.Get(kUpdatePagePath, kUpdatePageTimeoutSec, AuthRule::kProbe, &page);
    if (code == kCgiUnauthorized || code == kCgiNoAnswer) {
        return FailForCode(version, code);
    }
    // A product code on the update page replaces the one from the server information page; when it
    // is absent the earlier one is kept. The family and the session's product code are refreshed
    // either way.
    if (const auto productCode = ReadQuotedValue(page, "SYF_STR1")) {
        version.productCode = *productCode;
    }
    version.family = FamilyLetter(version.productCode);
    session.SetProductCode(version.productCode);
    // Any occurrence of "Build" in the page selects the older form.
    if (Contains(page, "Build")) {
        return ReadBuildForm(page, version);
    }
    return ReadNewerForm(session, page, revisionType, version);
}

VersionResult QueryCameraVersion(const UpgradeCamera& camera, bool ipv4Only, AccessContext& context,
                                 IRowProgress& progress) {
    // This session is built without a transfer log.
    UpgradeSession session(camera.cgi, camera.adminId, camera.password, ipv4Only, context);
    if (Contains(camera.versionText, "(RC)")) {
        return RecoveryVersion(session, progress);
    }
    return NormalVersion(session, progress);
}

BatchJob MakeVersionJob(UpgradeCamera camera, JobAccess access,
                        std::shared_ptr<VersionResult> result) {
    return [camera = std::move(camera), access, result = std::move(result)](
               size_t, const CancelToken& cancel, IRowProgress& progress) {
        LowerCurrentThreadPriority();
        AccessContext context = access.ContextFor(cancel);
        *result = QueryCameraVersion(camera, access.ipv4Only, context, progress);
        // Cancellation only relabels a result that did not succeed.
        if (cancel.Cancelled() && result->outcome != RowOutcome::kSucceeded) {
            result->outcome = RowOutcome::kCancelled;
        }
        const bool shown = result->outcome == RowOutcome::kSucceeded;
        // Progress goes to 100 only on success; otherwise -1 leaves the bar where it was while the
        // status is shown.
        progress.Update({result->statusKey, result->detail, shown ? 100 : -1});
        return result->outcome;
    };
}

}  // namespace vistrel
