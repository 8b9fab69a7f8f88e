#pragma once

// The version pages of a camera: the upgrade's access probe, the server
// information page and the update page, as the version query and the
// upgrade sequences read them.

#include "upgrade/upgrade_job.h"
#include "upgrade/upgrade_requests.h"

namespace vistrel {

// The upgrade's access probe: 20 s, host rule C, the "404" reset only
// without TLS.
inline constexpr CgiProbeParams kProbeUpgrade{20, CgiHostRule::kC, CgiTlsChoice::kStandard, false};
inline constexpr const char* kServerInfoPath = "/asp-get/qvsvrinf.asp?QvModId=0";
inline constexpr const char* kUpdatePagePath = "/admin/update.asp";
inline constexpr const char* kVersionJsPath = "/version.js";
inline constexpr int kServerInfoTimeoutSec = 20;
inline constexpr int kUpdatePageTimeoutSec = 60;

// Probes the camera and gives the session the values; an unanswered probe
// leaves Basic.
void ProbeUpgradeAccess(UpgradeSession& session);

// The server information page. The recovery form asks with Basic and also
// reads the product code and the component text. -1 ("AuthFail") and -2
// ("ConfigurationFail") set version.statusKey; otherwise the revision type
// (a missing page reads nothing and gives 0).
int QueryServerInfo(UpgradeSession& session, bool recoveryForm, VersionResult& version);

// The update page (and "/version.js" for its newer form): model, versions,
// product code (also given to the session), family and component list.
// false with version.statusKey set: "AuthFail", "ConfigurationFail",
// "ParsingFail" or kProductCodeFailText.
bool QueryUpdatePage(UpgradeSession& session, int revisionType, VersionResult& version);

// The whole version query of one camera, reporting its row's steps.
VersionResult QueryCameraVersion(const UpgradeCamera& camera, bool ipv4Only, AccessContext& context,
                                 IRowProgress& progress);

}  // namespace vistrel
