// The upgrade sequences of one camera against a scripted camera and a fake
// clock: the requests each family and mode gets, the failures and where they
// stop, the switches, the progress shown and the confirmation at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "http/upload_file_cache.h"
#include "scripted_upgrade_camera.h"
#include "upgrade/normal_mode_upgrade.h"
#include "upgrade/recovery_mode_upgrade.h"
#include "upgrade/update_mode_upgrade.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebRequest;
using test::ProductCode;
using test::ScriptedUpgradeCamera;

// Camera() writes these bytes into every firmware file it names, and the fileUpload page always
// answers UPLD_FILEBYTESIZE = 8, so the local size and the reported size agree unless a test
// writes a file of its own, as the zero-byte case does.
constexpr const char* kFirmwareBytes = "firmware";  // 8 bytes, the size the camera reports

// Short names of the requests, so a sequence reads as the steps.
std::string StepName(const std::string& target) {
    // Matching is by substring, in table order, and the first entry found wins. For example,
    // "/cgi-bin/admin/qvreboot.cgi" becomes "reboot" and "/admin/upgreboot.asp" becomes
    // "reboot-check". The fake pages also pass their own request target through this function to
    // look the step up in failing_, so a name here is also the key that makes that page fail.
    static const std::pair<const char*, const char*> kNames[] = {
        {"hellowebs", "stop-web"},
        {"fuc", "release-flash"},
        {"clear_qv_up", "clear-state"},
        {"ri.tar.gz", "rm-packages"},
        {"qvupdate.log", "rm-leftovers"},
        {"libnetsnmp", "rm-snmp"},
        {"share/snmp", "rm-snmp-data"},
        {"SmartPackage", "rm-web"},
        {"savecfg", "save"},
        {"clearcfg", "clear"},
        {"nconfsave", "net-save"},
        {"qvupdatepost.sh", "post-script"},
        {"r4qvupdate4web", "web-script"},
        {"Command=sync", "sync"},
        {"qvsvrinf", "info"},
        {"update.asp", "update-page"},
        {"version.js", "version-js"},
        {"fileUpload", "upload"},
        {"chgFlash", "flash"},
        {"qv_upgrade_state", "progress"},
        {"dm365_refresh", "refresh"},
        {"qvupdatepost.asp", "status"},
        {"upgreboot", "reboot-check"},
        {"qvreboot", "reboot"},
        {"StopH264", "stop-stream"},
        {"SetUpdateMode", "update-mode"},
        {"CallWriteLocalFlash", "write-flash"},
        {"qvrcstate", "recover-state"},
        {"recover_firmware", "recover"},
    };
    for (const auto& [part, name] : kNames) {
        if (target.find(part) != std::string::npos) {
            return name;
        }
    }
    // A target that matches no entry is kept whole, so a request outside this table still shows in
    // a step list and makes an expected list differ.
    return target;
}

// Keeps, in arrival order, every status key and every percent the sequence reports for its row.
// Steps are kept under a mutex because a run can report from another thread, as in
// WaitsForAnUploadSlotAndShowsIt.
struct Row final : IRowProgress {
    void Update(const RowUpdate& update) override {
        std::lock_guard lock(mutex);
        // An update with an empty status key or a negative percent leaves that list unchanged, so
        // one update can carry only a status, only a percent, or both.
        if (!update.statusKey.empty()) {
            statuses.push_back(update.statusKey);
            if (onStatus) {
                // The callback runs while the mutex is held, so it must not call Update again:
                // std::mutex is not recursive.
                onStatus(update.statusKey);
            }
        }
        if (update.percent >= 0) {
            percents.push_back(update.percent);
        }
    }
    std::mutex mutex;
    std::vector<std::string> statuses;
    std::vector<int> percents;
    std::function<void(const std::string&)> onStatus;
};

// Serves one scripted camera whose pages read and change the fields below under mutex_. A test
// sets that state with Camera() and the fields, calls Run or RunInto, and then checks Steps(),
// row_ and result_. A table test calls Reset() between cases so that each case starts from the
// default answers.
class UpgradeSequence : public ::testing::Test {
  public:
    void SetUp() override {
        // The pages are registered on camera_.server, so the scripted camera must have started
        // before anything else is set up.
        ASSERT_TRUE(camera_.started);
        // The folder name includes the process id so that test processes running at once do not
        // share firmware files. It is removed first so that files left by an earlier run cannot
        // satisfy a file check.
        folder_ = fs::temp_directory_path() / ("vistrel-normal-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        auto& server = *camera_.server;
        // Three answers are possible. After a reboot on a camera that never comes back, the page
        // is not found every time. In recovery, the page uses the recovery form with "(RC)" until
        // the reboot, or for good when staysInRecovery_ is set. Otherwise it uses the normal form
        // with versionBefore_, or with versionAfter_ once qvreboot has set rebooted_.
        server.SetPage("/asp-get/qvsvrinf.asp", [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            if (rebooted_ && !backAfterRestart_) {
                return Answer("Site or Page Not Found");
            }
            if (recovery_ && (!rebooted_ || staysInRecovery_)) {
                return Answer("INFO\nSYF_STR1='" + ProductCode(family_, '0') + "';SYF_STR2='" +
                              components_ + "';SYS_VER='V" + versionBefore_ + "(RC)';REVG_TYPE=1;");
            }
            return Answer("var SYS_VER='V" + (rebooted_ ? versionAfter_ : versionBefore_) +
                          "';REVG_TYPE=2;");
        });
        // The update page reports the product code and components_ that Camera() set. Its version
        // is always 2.20, whatever versionBefore_ holds.
        server.SetPage("/admin/update.asp", [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            return Answer("var SYF_STR1=\"" + ProductCode(family_, '0') +
                          "\";SYS_MODEL=\"KD\";SYF_STR2=\"" + components_ + "\";SYS_VER=\"2.20\";");
        });
        server.SetPage("/version.js",
                       [](const CamWebRequest&) { return Answer("var version = ( \"2.20\" );"); });
        // Every shell command goes to this one page, and the step is told apart only by its
        // target. For example, with "stop-web" in failing_, the hellowebs request answers "Site or
        // Page Not Found" and every other command still answers OK.
        server.SetPage("/cgi-bin/admin/qvdosyscmd.cgi", [this](const CamWebRequest& request) {
            std::lock_guard lock(mutex_);
            return Answer(failing_.count(StepName(request.target)) ? "Site or Page Not Found"
                                                                   : "OK");
        });
        // This is the only place that sets rebooted_. From then on, the information page reports
        // versionAfter_, or is not found when backAfterRestart_ is false.
        server.SetPage("/cgi-bin/admin/qvreboot.cgi", [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            rebooted_ = true;
            return Answer("OK");
        });
        // The answer is always 8 bytes. A missing fault set by Fault() is what makes an upload
        // fail here.
        server.SetPage("/goform/admin/fileUpload",
                       [](const CamWebRequest&) { return Answer("UPLD_FILEBYTESIZE = 8;"); });
        // This check fails with "Unauthorized" rather than "not found", which the sequence reports
        // as AuthFail in QuietPollsAreRetriedBeforeAskingForTheRestart.
        server.SetPage("/admin/upgreboot.asp", [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            return Answer(failing_.count("reboot-check") ? "Unauthorized" : "OK");
        });
        // These pages fail with "Unauthorized" when their step name is in failing_. All three
        // recover_firmware pages map to "recover", so one entry in failing_ fails whichever of
        // them a family uses.
        for (const char* page : {"/cgi-bin/admin/StopH264.cgi", "/cgi-bin/admin/SetUpdateMode.cgi",
                                 "/cgi-bin/admin/recover_firmware_reva.cgi",
                                 "/cgi-bin/admin/recover_firmware_revh.cgi",
                                 "/cgi-bin/admin/recover_firmware_revg.cgi"}) {
            server.SetPage(page, [this](const CamWebRequest& request) {
                std::lock_guard lock(mutex_);
                return Answer(failing_.count(StepName(request.target)) ? "Unauthorized" : "OK");
            });
        }
        // The states are consumed as a queue whose last value is never removed and so repeats.
        // With {"0", "1"}, the first poll reads 0 and every later poll reads 1. With {"0"}, every
        // poll reads 0.
        server.SetPage("/asp-get/qvrcstate.asp", [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            const std::string value = recoverState_.front();
            if (recoverState_.size() > 1) {
                recoverState_.erase(recoverState_.begin());
            }
            return Answer("RECOVER_STATE=" + value + ";");
        });
        for (const char* page : {"/goform/admin/chgFlash", "/goform/admin/chgFlash2",
                                 "/cgi-bin/admin/CallWriteLocalFlash.cgi"}) {
            server.SetPage(page, [](const CamWebRequest&) { return Answer("OK"); });
        }
        // Both progress pages share this one queue, consumed the same way, except that an empty
        // list gives an empty value. "missing" and "refused" stand for a page that is not found
        // and an Unauthorized answer. Any other value, even "", comes back as PROGRESS=value;.
        // With {"50", "90"}, the polls read 50 and then 90 forever.
        const auto progressPage = [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            const std::string value = progress_.empty() ? "" : progress_.front();
            if (progress_.size() > 1) {
                progress_.erase(progress_.begin());
            }
            if (value == "missing" || value == "refused") {
                return Answer(value == "missing" ? "Site or Page Not Found" : "Unauthorized");
            }
            return Answer("PROGRESS=" + value + ";");
        };
        server.SetPage("/asp-get/qv_upgrade_state.asp", progressPage);
        server.SetPage("/admin/dm365_refresh.asp", progressPage);
        // The update status queue works the same way. With the default {"2", "0"}, the first poll
        // reads 2 and every later poll reads 0.
        server.SetPage("/asp-get/qvupdatepost.asp", [this](const CamWebRequest&) {
            std::lock_guard lock(mutex_);
            const std::string value = updateStatus_.front();
            if (updateStatus_.size() > 1) {
                updateStatus_.erase(updateStatus_.begin());
            }
            return Answer("UPDATE_STATUS = " + value + ";");
        });
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A new camera and an empty folder, for a table of cases in one test.
    void Reset() {
        // This drops any missing or dropped-connection fault that an earlier case set with Fault()
        // or SetFault(), so that fault does not carry into the next case.
        camera_.server->ClearFaults();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Reset leaves family_, components_, versionBefore_, versionAfter_ and backAfterRestart_
        // as they are. A case that changes one of them must set it again in every later case, as
        // FinishingLoopsAndTheConfirmation does.
        std::lock_guard lock(mutex_);
        rebooted_ = false;
        recovery_ = staysInRecovery_ = false;
        // These are the same defaults as the member initialisers, so every case starts from the
        // answers that the first case of a test gets.
        recoverState_ = {"0", "1"};
        progress_ = {"50", "90"};
        updateStatus_ = {"2", "0"};
        failing_.clear();
        row_.statuses.clear();
        row_.percents.clear();
        result_ = {};
    }

    // Every page answers 200 OK. A failure is told only by the body text, such as "Site or Page
    // Not Found" or "Unauthorized".
    static CamWebAnswer Answer(std::string body) {
        return CamWebAnswer{200, "OK", "text/html", std::move(body)};
    }

    // Sets the product family and component string that the version pages report, and writes each
    // named file into folder_. Files from an earlier call stay until Reset or TearDown removes the
    // folder.
    void Camera(char family, std::string components, std::vector<std::string> files) {
        std::lock_guard lock(mutex_);
        family_ = family;
        components_ = std::move(components);
        for (const std::string& name : files) {
            // The stream is a temporary, so it is closed and the file is complete by the end of
            // this statement, before any run reads it.
            std::ofstream(folder_ / name) << kFirmwareBytes;
        }
    }
    // Replaces the whole progress queue. Its last value repeats once the others have been read.
    void Progress(std::vector<std::string> values) {
        std::lock_guard lock(mutex_);
        progress_ = std::move(values);
    }

    // The scripted camera as a row of the list shows it.
    UpgradeCamera ListedCamera(char modelType) const {
        // The cgi settings come from the scripted camera, with the model type set on both cgi and
        // info. The admin id and password are both "admin".
        UpgradeCamera camera;
        camera.cgi = camera_.Cgi();
        camera.cgi.modelType = camera.info.modelType = modelType;
        camera.adminId = camera.password = "admin";
        return camera;
    }

    // start_ is read from the camera's clock just before the run, so Waited() measures only the
    // time this run moved that clock.
    bool Run(UpgradeOptions options = {}, UpgradeMode mode = UpgradeMode::kNormal) {
        camera_.Mark();
        start_ = camera_.clock.Now();
        return RunInto(row_, result_, std::move(options), mode);
    }
    // One camera's sequence into its own row and result. Sequences run at
    // once each take a clock of their own: one's waits would otherwise run
    // out the others' request deadlines.
    bool RunInto(Row& shown, UpgradeResult& result, UpgradeOptions options, UpgradeMode mode,
                 Clock* ownClock = nullptr) {
        // Every sequence run here sees the camera listed with model type 'p', whatever family_ the
        // pages report.
        const UpgradeCamera camera = ListedCamera('p');
        options.firmwareFolder = folder_;
        CancelToken cancel;
        // The context is built from a fresh CancelToken that nothing cancels here, so a run ends
        // only by finishing or failing.
        const JobAccess access{test::UpgradeTlsLock(),
                               ownClock != nullptr ? *ownClock : camera_.clock};
        AccessContext context = access.ContextFor(cancel);
        UpgradeSession session(camera.cgi, camera.adminId, camera.password, false, context,
                               options.log);
        UpgradeRow row(shown, result);
        // Only the normal sequence takes gate_. The recovery and update sequences get no gate from
        // here, which RecoveryAndUpdateUploadsAreNotHeldToFive relies on.
        switch (mode) {
            case UpgradeMode::kRecovery:
                return RecoveryModeUpgrade(session, options, row, result);
            case UpgradeMode::kUpdate:
                return UpdateModeUpgrade(session, options, row, result);
            case UpgradeMode::kNormal:
                break;
        }
        return NormalModeUpgrade(session, options, gate_, row, result);
    }
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        // This reads the requests recorded by the scripted camera and names each through StepName.
        // The Mark() call in Run comes before the run whose steps a test checks.
        for (const std::string& target : camera_.Targets()) {
            steps.push_back(StepName(target));
        }
        return steps;
    }
    // The steps with one of these names, in order.
    std::vector<std::string> StepsNamed(const std::set<std::string>& names) const {
        std::vector<std::string> steps;
        for (const std::string& step : Steps()) {
            if (names.count(step)) {
                steps.push_back(step);
            }
        }
        return steps;
    }
    // Makes the page at path not found. The fault lasts until Reset clears the server's faults.
    void Fault(const std::string& path) {
        camsim::CamWebFault fault;
        fault.missing = true;
        camera_.server->SetFault(path, fault);
    }
    // This is fake clock time, so a test can bound waits measured in hours without really waiting.
    Clock::duration Waited() const { return camera_.clock.Now() - start_; }

    ScriptedUpgradeCamera camera_{false, CamWebAuth::kBasic};
    // Upload slots for normal-mode runs. Tests check that InUse() is back to 0 after a failure,
    // and hold every slot to force a run to wait.
    TransferGate gate_;
    fs::path folder_;
    Row row_;
    UpgradeResult result_;
    Clock::time_point start_;

    // Guards every field below it, which the pages read from the server's side while a run goes
    // on.
    std::mutex mutex_;
    char family_ = 'p';
    std::string components_;
    std::string versionBefore_ = "2.20", versionAfter_ = "2.30";
    bool rebooted_ = false;
    bool recovery_ = false;  // the server information page answers in its recovery form
    // Keeps the information page in its recovery form even after the reboot.
    bool staysInRecovery_ = false;
    // The recovery-state queue: the last value repeats.
    std::vector<std::string> recoverState_{"0", "1"};
    // When false, the information page is not found after the reboot, as if the camera never came
    // back.
    bool backAfterRestart_ = true;
    std::vector<std::string> progress_{"50", "90"};
    std::vector<std::string> updateStatus_{"2", "0"};
    // Step names, as StepName gives them, whose pages answer with a failure.
    std::set<std::string> failing_;
};

using StepList = std::vector<std::string>;

// Builds options with only these three switches set, and every other field at its default.
UpgradeOptions Switched(bool clearCfg, bool nconfSave, bool noReboot) {
    UpgradeOptions options;
    options.clearCfg = clearCfg;
    options.nconfSave = nconfSave;
    options.noReboot = noReboot;
    return options;
}
// The three version pages read before any command in the normal and update sequences, as the step
// lists below show.
const StepList kIdentify = {"info", "update-page", "version-js"};
// The clean-up commands that follow kIdentify for every family except 'x'. For 'x', release-flash
// is inserted after stop-web.
const StepList kPrepare = {"stop-web", "clear-state",  "rm-packages", "rm-leftovers",
                           "rm-snmp",  "rm-snmp-data", "rm-web"};

// Concatenates the lists in the order given, keeping repeats.
StepList Join(std::initializer_list<StepList> parts) {
    StepList all;
    for (const StepList& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// For each family, checks the full request list, the version read before and after, and the
// confirmation.
TEST_F(UpgradeSequence, RequestSequenceOfEachFamily) {
    struct Case {
        char family;
        std::string components;
        std::vector<std::string> files;
        StepList afterUpload;  // from the upload on (from the settings when nothing is uploaded)
    };
    const Case cases[] = {
        {'c',
         "rf_b",
         {"rf_b_2.30.bin"},
         {"upload", "save", "web-script", "progress", "progress", "sync", "sync", "reboot",
          "info"}},
        {'t',
         "rf_na",
         {"rf_na_2.30.bin"},
         {"upload", "save", "post-script", "progress", "reboot", "info"}},
        {'o',
         "rf_hd",
         {"rf_hd_2.30.bin"},
         {"upload", "save", "post-script", "progress", "progress", "reboot", "info"}},
        {'a',
         "rf_ab",
         {"rf_ab_2.30.bin"},
         {"upload", "save", "post-script", "progress", "reboot", "progress", "info"}},
        {'g',
         "rf_tg",
         {"rf_tg2_2.30.bin"},
         {"upload", "flash", "save", "post-script", "progress", "reboot", "progress", "info"}},
        {'b',
         "",
         {},
         {"save", "post-script", "status", "status", "sync", "sync", "reboot", "info"}},
        {'x', "", {}, {"reboot", "info"}},
    };
    // Each case starts from Reset() and writes only its own files.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.family));
        Reset();
        Camera(c.family, c.components, c.files);
        EXPECT_TRUE(Run());
        EXPECT_EQ(result_.statusKey, "UpgradeSuccess");
        EXPECT_TRUE(result_.confirmed);
        EXPECT_EQ(result_.versionBefore, "2.20");
        EXPECT_EQ(result_.versionAfter, "2.30");
        const bool uploads = !c.files.empty();
        // For 'x', stop-web is followed by four release-flash commands, and then by kPrepare from
        // its second entry. This avoids a second stop-web.
        const StepList prepare = c.family == 'x'
                                     ? Join({{"stop-web", "release-flash", "release-flash",
                                              "release-flash", "release-flash"},
                                             StepList(kPrepare.begin() + 1, kPrepare.end())})
                                     : kPrepare;
        // The whole list must match, so any extra, missing or reordered request fails the case.
        EXPECT_EQ(Steps(), Join({kIdentify, prepare, c.afterUpload}));
        // An upload shows 20, 20, 30 in a row, as ProgressOfOneComponent lists in full.
        // std::search looks for that run, so it must be present exactly when a file is uploaded;
        // 'b' and 'x' upload nothing.
        const std::vector<int> transfer = {20, 20, 30};
        EXPECT_EQ(std::search(row_.percents.begin(), row_.percents.end(), transfer.begin(),
                              transfer.end()) != row_.percents.end(),
                  uploads);
        // Every success here ends at 100. This also assumes the row got at least one percent,
        // since back() is read unchecked.
        EXPECT_EQ(row_.percents.back(), 100);
    }
}

TEST_F(UpgradeSequence, ProgressOfOneComponent) {
    Camera('c', "rf_b", {"rf_b_2.30.bin"});
    EXPECT_TRUE(Run());
    // The first four steps, 0 to 15, come before the upload. Then comes the transfer, 20, 20, 30,
    // then the two progress page values 50 and 90 from the default queue, then 100 at the end.
    EXPECT_EQ(row_.percents, (std::vector<int>{0, 5, 10, 15, 20, 20, 30, 50, 90, 100}));
    EXPECT_EQ(row_.statuses,
              (StepList{"FirmVersionProgress", "TransferFile", "TransferFileComplete",
                        "ChangeFirmwareProgress", "UpgradeSuccess"}));
}

// Bad input is caught after the three version pages, and no command is sent.
TEST_F(UpgradeSequence, StopsBeforeAnyCommand) {
    struct Case {
        const char* name;
        char family;
        std::string components;
        std::vector<std::string> files;
        std::string emptyFile;
        std::string status;
    };
    const Case cases[] = {
        {"no file for the second component",
         'a',
         "rf_abrf_ad",
         {"rf_ab_2.30.bin"},
         "",
         "FileCheck"},
        {"zero-byte file", 'a', "rf_abrf_ad", {"rf_ab_2.30.bin"}, "rf_ad_2.30.bin", "FileCheck"},
        {"firmware older than the camera takes",
         'u',
         "rf_ea",
         {"rf_ea_4.51_150.bin"},
         "",
         "NotSupport"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Camera(c.family, c.components, c.files);
        if (!c.emptyFile.empty()) {
            // This creates an empty file, so the second component has a file but its size is zero.
            std::ofstream(folder_ / c.emptyFile);
        }
        EXPECT_FALSE(Run());
        EXPECT_EQ(result_.statusKey, c.status);
        // Only the identify pages are requested, for every case.
        EXPECT_EQ(Steps(), kIdentify);
    }

    Reset();
    // The normal information page now reports V2.20(RC). Reset does not restore versionBefore_,
    // but a new fixture is made for each test.
    versionBefore_ = "2.20(RC)";
    EXPECT_FALSE(Run());
    EXPECT_EQ(result_.statusKey, "RecoveryMode");
    // The recovery version is seen on the first page, so the run stops before the update page.
    EXPECT_EQ(Steps(), StepList{"info"});
}

// For each fault, checks that the run fails with its own status key, that the fault's step is the
// last request, that the upload slot is returned, and that the row never shows 100.
TEST_F(UpgradeSequence, EachFailureEndsWithItsStatusAndNoLaterRequest) {
    struct Case {
        const char* name;
        char family;
        std::string components, file;
        std::function<void(UpgradeSequence&)> fault;
        UpgradeOptions options;
        std::string status, lastStep;
    };
    const Case cases[] = {
        {"web server not stopped",
         'c',
         "rf_b",
         "rf_b_2.bin",
         [](UpgradeSequence& t) { t.failing_.insert("stop-web"); },
         {},
         "PrepareWorkFail",
         "stop-web"},
        {"flash areas not released",
         'x',
         "",
         "",
         [](UpgradeSequence& t) { t.Fault("/cgi-bin/admin/qvdosyscmd.cgi"); },
         {},
         "PrepareWorkFail",
         "stop-web"},
        {"upload refused",
         'c',
         "rf_b",
         "rf_b_2.bin",
         [](UpgradeSequence& t) { t.Fault("/goform/admin/fileUpload"); },
         {},
         "TransferFileFail",
         "upload"},
        {"flash change refused",
         'g',
         "rf_tg",
         "rf_tg2_2.bin",
         [](UpgradeSequence& t) { t.Fault("/goform/admin/chgFlash2"); },
         {},
         "ChangeFileFail",
         "flash"},
        {"settings not cleared", 'c', "rf_b", "rf_b_2.bin",
         [](UpgradeSequence& t) { t.failing_.insert("clear"); }, Switched(true, false, false),
         "ClearcfgFailed", "clear"},
        {"network settings not saved", 'o', "rf_hd", "rf_hd_2.bin",
         [](UpgradeSequence& t) { t.failing_.insert("net-save"); }, Switched(false, true, false),
         "NconfsaveFailed", "net-save"},
        {"progress page without a value",
         'c',
         "rf_b",
         "rf_b_2.bin",
         [](UpgradeSequence& t) { t.progress_ = {""}; },
         {},
         "ChangeFileFail",
         "progress"},
        {"progress gone and no restart page",
         'o',
         "rf_hd",
         "rf_hd_2.bin",
         [](UpgradeSequence& t) {
             camsim::CamWebFault drop;
             drop.dropAfterRequest = true;
             t.camera_.server->SetFault("/asp-get/qv_upgrade_state.asp", drop);
             t.camera_.server->SetFault("/admin/upgreboot.asp", drop);
         },
         {},
         "ConfigurationFail",
         "reboot-check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Camera(c.family, c.components, c.file.empty() ? StepList{} : StepList{c.file});
        {
            // The fault runs under mutex_ because it writes fields the pages read.
            std::lock_guard lock(mutex_);
            c.fault(*this);
        }
        EXPECT_FALSE(Run(c.options));
        EXPECT_EQ(result_.statusKey, c.status);
        // This is an ASSERT so that back() below is never read from an empty list.
        ASSERT_FALSE(Steps().empty());
        EXPECT_EQ(Steps().back(), c.lastStep);
        // Cases that fail before, at or after the upload all have to leave gate_ with no slot in
        // use.
        EXPECT_EQ(gate_.InUse(), 0u) << "the upload slot goes back whatever happened";
        // A failed run must never show 100.
        EXPECT_LT(row_.percents.back(), 100);
    }
}

TEST_F(UpgradeSequence, FinishingLoopsAndTheConfirmation) {
    struct Case {
        const char* name;
        char family;
        std::string components, file;
        std::vector<std::string> progress;
        std::string versionAfter;
        bool back;
        bool ok;
        std::string status;
        size_t progressPolls;
    };
    // In the "stuck at 40" case, 40 repeats on every poll and the version stays 2.20, so the
    // finishing loop runs every round and fails. In the "page gone" case, every poll after the
    // first is not found, yet the new version confirms the upgrade. In the "never back" case, the
    // default progress stops the loop at the second poll, but the camera never answers after the
    // reboot.
    const Case cases[] = {
        {"100 ends the loop at once",
         'c',
         "rf_b",
         "rf_b_2.bin",
         {"50", "100"},
         "2.30",
         true,
         true,
         "UpgradeSuccess",
         2},
        {"stuck at 40",
         'c',
         "rf_b",
         "rf_b_2.bin",
         {"40"},
         "2.20",
         true,
         false,
         "ChangeFileFail",
         1 + kFinishingRounds},
        {"page gone after the restart, new version",
         'a',
         "rf_ab",
         "rf_ab_2.bin",
         {"50", "missing"},
         "2.30",
         true,
         true,
         "UpgradeSuccess",
         1 + kFinishingRounds},
        {"never back",
         'o',
         "rf_hd",
         "rf_hd_2.bin",
         {"50", "90"},
         "2.30",
         false,
         false,
         "UpgradeSuccessButRebootFail",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Camera(c.family, c.components, {c.file});
        {
            std::lock_guard lock(mutex_);
            // The overrides are written under mutex_ because the pages read these fields. They are
            // set in every case, since Reset does not restore them.
            progress_ = c.progress;
            versionAfter_ = c.versionAfter;
            backAfterRestart_ = c.back;
        }
        EXPECT_EQ(Run(), c.ok);
        EXPECT_EQ(result_.statusKey, c.status);
        EXPECT_EQ(result_.confirmed, c.ok);
        // Counts the polls of both progress pages, since families poll different ones.
        const auto polls = StepsNamed({"progress", "refresh"}).size();
        EXPECT_EQ(polls, c.progressPolls);
        EXPECT_EQ(row_.percents.back() == 100, c.ok);
        // The fake clock must show the run ended within an hour, so no loop waits without a bound
        // even when the camera never returns.
        EXPECT_LT(Waited(), std::chrono::hours(1));
    }
}

TEST_F(UpgradeSequence, QuietPollsAreRetriedBeforeAskingForTheRestart) {
    Camera('a', "rf_ab", {"rf_ab_2.30.bin"});
    {
        std::lock_guard lock(mutex_);
        // After 50, "refused" repeats on every poll. With the reboot check also failing, the run
        // ends with AuthFail.
        progress_ = {"50", "refused"};
        failing_.insert("reboot-check");
    }
    EXPECT_FALSE(Run());
    EXPECT_EQ(result_.statusKey, "AuthFail");
    // The first poll, then the retried ones and the one that goes to the check.
    EXPECT_EQ(StepsNamed({"progress"}).size(), 1u + kQuietRetries + 2);
    EXPECT_EQ(Steps().back(), "reboot-check");
}

// For each family and switch, checks which of save, clear, net-save and reboot are sent, in what
// order, and with which final status.
TEST_F(UpgradeSequence, SwitchesPerFamily) {
    struct Switches {
        const char* name;
        UpgradeOptions options;
    };
    const Switches none{"none", {}};
    const Switches clear{"clearcfg", Switched(true, false, false)};
    const Switches network{"nconfsave", Switched(false, true, false)};
    const Switches both{"both", Switched(true, true, false)};
    const Switches noReboot{"noreboot", Switched(false, false, true)};
    struct Case {
        char family;
        std::string component;
        Switches switches;
        StepList commands;
        std::string status;
    };
    // Clear takes the place of save, and net-save is sent only when clear is not set. Family 't'
    // sends clear again after the reboot and ends with ClearcfgUpdate, while 'o' sends clear or
    // net-save twice. The no-reboot switch still reboots 't' and 'a', and the run still reports
    // success.
    const Case cases[] = {
        {'c', "rf_b", none, {"save", "reboot"}, "UpgradeSuccess"},
        {'c', "rf_b", clear, {"clear", "reboot"}, "UpgradeSuccess"},
        {'c', "rf_b", network, {"net-save", "reboot"}, "UpgradeSuccess"},
        {'c', "rf_b", both, {"clear", "reboot"}, "UpgradeSuccess"},
        {'c', "rf_b", noReboot, {"save"}, "CompleteChangeFirmware"},
        {'t', "rf_na", none, {"save", "reboot"}, "UpgradeSuccess"},
        {'t', "rf_na", clear, {"clear", "reboot", "clear"}, "ClearcfgUpdate"},
        {'t', "rf_na", network, {"net-save", "reboot"}, "UpgradeSuccess"},
        {'t', "rf_na", both, {"clear", "reboot", "clear"}, "ClearcfgUpdate"},
        {'t', "rf_na", noReboot, {"save", "reboot"}, "UpgradeSuccess"},
        {'a', "rf_ab", none, {"save", "reboot"}, "UpgradeSuccess"},
        {'a', "rf_ab", clear, {"clear", "reboot"}, "ClearcfgUpdate"},
        {'a', "rf_ab", network, {"net-save", "reboot"}, "UpgradeSuccess"},
        {'a', "rf_ab", both, {"clear", "reboot"}, "ClearcfgUpdate"},
        {'a', "rf_ab", noReboot, {"save", "reboot"}, "CompleteChangeFirmware"},
        {'o', "rf_hd", none, {"save", "reboot"}, "UpgradeSuccess"},
        {'o', "rf_hd", clear, {"clear", "clear", "reboot"}, "UpgradeSuccess"},
        {'o', "rf_hd", network, {"net-save", "net-save", "reboot"}, "UpgradeSuccess"},
        {'o', "rf_hd", both, {"clear", "clear", "reboot"}, "UpgradeSuccess"},
        {'o', "rf_hd", noReboot, {"save"}, "CompleteChangeFirmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.family) + " " + c.switches.name);
        Reset();
        Camera(c.family, c.component, {c.component + "_2.30.bin"});
        // Run returns true even when the status is ClearcfgUpdate or CompleteChangeFirmware.
        EXPECT_TRUE(Run(c.switches.options));
        EXPECT_EQ(StepsNamed({"save", "clear", "net-save", "reboot"}), c.commands);
        EXPECT_EQ(result_.statusKey, c.status);
        EXPECT_EQ(row_.percents.back(), 100);
    }
}

TEST_F(UpgradeSequence, LogLinesOfTheTransfer) {
    const fs::path logFile = folder_ / "log" / "upgrade.txt";
    fs::create_directories(logFile.parent_path());
    UpgradeOptions options;
    options.log = UpgradeLog::Open(logFile);
    Camera('c', "rf_b", {"rf_b_2.30.bin"});
    EXPECT_TRUE(Run(options));
    // The test's handle to the log is released before the file is read back.
    options.log.reset();
    std::ifstream in(logFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string path = (folder_ / "rf_b_2.30.bin").string();
    // Each line ends with a space before the carriage return and line feed. The size line shows
    // both sizes as 8, from kFirmwareBytes and the upload page.
    EXPECT_EQ(text, "Upload Start Path: " + path +
                        " \r\n"
                        "PostUploadCgi Start \r\n"
                        "CheckServerWriteFile Start \r\n"
                        "CheckUploadFileSize Start \r\n"
                        "UpLoad File Size Check =  (Local File Size)8 : (Upload File Size)8 \r\n"
                        "Upload End \r\n");
}

TEST_F(UpgradeSequence, WaitsForAnUploadSlotAndShowsIt) {
    Camera('c', "rf_b", {"rf_b_2.30.bin"});
    CancelToken other;
    std::vector<TransferGate::Slot> held;
    // Every normal slot is taken under another cancel token, so the run can get no slot until one
    // of these is given back.
    for (size_t i = 0; i < kNormalUploadSlots; ++i) {
        held.push_back(*gate_.Acquire(other));
    }
    std::promise<void> waiting;
    // The promise is set from inside Row::Update, so the main thread wakes as soon as the run
    // reports that it is waiting.
    row_.onStatus = [&](const std::string& status) {
        if (status == "WaitTransfer") {
            waiting.set_value();
        }
    };
    std::thread upgrade([&] { EXPECT_TRUE(Run()); });
    waiting.get_future().wait();
    // While waiting for a slot, the run has sent no upload.
    EXPECT_TRUE(StepsNamed({"upload"}).empty());
    // Dropping one held slot lets the waiting run take it and finish.
    held.pop_back();
    upgrade.join();
    EXPECT_EQ(result_.statusKey, "UpgradeSuccess");
    EXPECT_EQ(StepsNamed({"upload"}).size(), 1u);
}

// Two jobs of one run that upload the same file must read it from disk only once, through
// UploadFileCache.
TEST_F(UpgradeSequence, RowsOfOneRunReadTheFirmwareFileOnce) {
    Camera('c', "rf_b", {"rf_b_2.30.bin"});
    const UpgradeCamera camera = ListedCamera('c');
    UpgradeOptions options;
    options.firmwareFolder = folder_;
    const std::string file = (folder_ / "rf_b_2.30.bin").string();
    const size_t readsBefore = UploadFileCache::Instance().diskReads(file);
    // Both jobs share one gate and one done flag, as the rows of one run would.
    const auto gate = std::make_shared<TransferGate>();
    std::vector<BatchJob> rows;
    for (int row = 0; row < 2; ++row) {
        rows.push_back(MakeUpgradeJob(camera, options, camera_.Access(),
                                      {gate, std::make_shared<std::atomic<bool>>(false)},
                                      std::make_shared<UpgradeResult>()));
    }
    // One after the other: no upload holds the file between them.
    for (BatchJob& row : rows) {
        {
            std::lock_guard lock(mutex_);
            // Each job starts with the camera not yet rebooted, so its first information page
            // reports the old version again.
            rebooted_ = false;
        }
        CancelToken cancel;
        Row progress;
        EXPECT_EQ(row(0, cancel, progress), RowOutcome::kSucceeded);
    }
    // Only the difference is checked, because the cache is a shared instance that earlier tests
    // may also have read through.
    EXPECT_EQ(UploadFileCache::Instance().diskReads(file) - readsBefore, 1u);
}

TEST_F(UpgradeSequence, JobRetriesOnlyCamerasNotUpgradedYet) {
    Camera('c', "rf_b", {"rf_b_2.30.bin"});
    const UpgradeCamera camera = ListedCamera('c');
    UpgradeOptions options;
    options.firmwareFolder = folder_;
    // The done flag is shared by every job below. A success sets it, and it is what makes the
    // third job skip the camera.
    const UpgradeRunShared shared{std::make_shared<TransferGate>(),
                                  std::make_shared<std::atomic<bool>>(false)};
    const auto runJob = [&](const UpgradeCamera& row) {
        auto result = std::make_shared<UpgradeResult>();
        CancelToken cancel;
        Row progress;
        // Marking before each job keeps the checks on camera_.Targets() and Steps() about that job
        // alone.
        camera_.Mark();
        MakeUpgradeJob(row, options, camera_.Access(), shared, result)(0, cancel, progress);
        return *result;
    };

    {
        std::lock_guard lock(mutex_);
        failing_.insert("stop-web");
    }
    UpgradeResult result = runJob(camera);
    EXPECT_EQ(result.outcome, RowOutcome::kFailed);
    EXPECT_EQ(result.statusKey, "PrepareWorkFail");
    // A failed attempt leaves done unset, so the next job tries the camera again.
    EXPECT_FALSE(*shared.done);

    {
        std::lock_guard lock(mutex_);
        failing_.clear();
    }
    result = runJob(camera);
    EXPECT_EQ(result.outcome, RowOutcome::kSucceeded);
    EXPECT_EQ(result.statusKey, "UpgradeSuccess");
    EXPECT_EQ(result.progress, 100);
    EXPECT_TRUE(*shared.done);

    result = runJob(camera);
    EXPECT_EQ(result.outcome, RowOutcome::kSucceeded);
    EXPECT_TRUE(result.skipped);
    // The third job sends no request at all and still counts as succeeded.
    EXPECT_TRUE(camera_.Targets().empty()) << "an upgraded camera is left alone";

    // A row listed in recovery mode gets the recovery sequence, which finds
    // the camera back in its normal firmware.
    shared.done->store(false);
    UpgradeCamera recovery = camera;
    recovery.versionText = "2.20(RC)";
    // recovery_ is false, so the information page answers in its normal form, and the recovery
    // sequence stops at the first page with NormalMode.
    result = runJob(recovery);
    EXPECT_EQ(result.mode, UpgradeMode::kRecovery);
    EXPECT_EQ(result.statusKey, "NormalMode");
    EXPECT_EQ(Steps(), StepList{"info"});
}

// Runs the update sequence on family 'e' with two firmware files, and checks the steps after the
// version pages, the status key and the progress.
TEST_F(UpgradeSequence, UpdateMode) {
    struct Case {
        const char* name;
        UpgradeOptions options;
        std::function<void(UpgradeSequence&)> setup;
        bool ok;
        std::string status;
        StepList steps;  // after the version pages
    };
    const Case cases[] = {
        {"upgraded",
         {},
         [](UpgradeSequence&) {},
         true,
         "UpgradeSuccess",
         {"stop-stream", "update-mode", "upload", "write-flash", "status", "status", "reboot",
          "info"}},
        {"no restart",
         Switched(false, false, true),
         [](UpgradeSequence&) {},
         true,
         "CompleteChangeFirmware",
         {"stop-stream", "update-mode", "upload", "write-flash", "status", "status", "info"}},
        {"stream not stopped",
         {},
         [](UpgradeSequence& t) { t.failing_.insert("stop-stream"); },
         false,
         "StopH264Fail",
         {"stop-stream"}},
        {"update mode refused",
         {},
         [](UpgradeSequence& t) { t.failing_.insert("update-mode"); },
         false,
         "SetUpdateModeFail",
         {"stop-stream", "update-mode"}},
        {"flash not written",
         {},
         [](UpgradeSequence& t) { t.Fault("/cgi-bin/admin/CallWriteLocalFlash.cgi"); },
         false,
         "ChangeFileFail",
         {"stop-stream", "update-mode", "upload", "write-flash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Camera('e', "", {"u2_2.30.bin", "e1_2.30.bin"});
        {
            std::lock_guard lock(mutex_);
            c.setup(*this);
        }
        // The run goes through UpdateModeUpgrade, which gets no upload gate.
        EXPECT_EQ(Run(c.options, UpgradeMode::kUpdate), c.ok);
        EXPECT_EQ(result_.statusKey, c.status);
        EXPECT_EQ(Steps(), Join({kIdentify, c.steps}));
        if (c.ok) {
            // A successful update shows no 20, 20, 30 transfer run: after 15 come the two status
            // values 50 and 90, then 100.
            EXPECT_EQ(row_.percents, (std::vector<int>{0, 5, 10, 15, 50, 90, 100}));
        }
    }

    // An update status that never reads 0, on a camera that comes back
    // unchanged, is not an upgrade.
    Reset();
    Camera('e', "", {"u2_2.30.bin"});
    {
        std::lock_guard lock(mutex_);
        updateStatus_ = {"2"};
        // The version after the reboot equals the one before, so the reboot alone cannot confirm
        // the upgrade.
        versionAfter_ = versionBefore_;
    }
    EXPECT_FALSE(Run({}, UpgradeMode::kUpdate));
    EXPECT_EQ(result_.statusKey, "ChangeFileFail");
    // The status reads 2 on every poll, so the loop uses all kFinishingRounds polls before
    // failing.
    EXPECT_EQ(StepsNamed({"status"}).size(), size_t(kFinishingRounds));
}

// Runs the recovery sequence on a camera whose information page is in recovery form, and checks
// its steps, status and progress.
TEST_F(UpgradeSequence, RecoveryMode) {
    struct Case {
        const char* name;
        char family;
        std::string component;
        UpgradeOptions options;
        std::function<void(UpgradeSequence&)> setup;
        bool ok;
        std::string status;
        StepList steps;  // after the server information page
    };
    const auto none = [](UpgradeSequence&) {};
    const Case cases[] = {
        {"upgraded",
         'a',
         "rf_ab",
         {},
         none,
         true,
         "UpgradeSuccess",
         {"upload", "recover", "recover-state", "recover-state", "reboot", "info"}},
        {"written on upload",
         't',
         "rf_na",
         {},
         none,
         true,
         "UpgradeSuccess",
         {"upload", "recover-state", "recover-state", "reboot", "info"}},
        {"no restart",
         'o',
         "rf_hd",
         Switched(false, false, true),
         none,
         true,
         "CompleteChangeFirmware",
         {"upload", "recover", "recover-state", "recover-state"}},
        {"upload refused",
         'a',
         "rf_ab",
         {},
         [](UpgradeSequence& t) { t.Fault("/goform/admin/fileUpload"); },
         false,
         "TransferFileFail",
         {"upload"}},
        {"write refused",
         'a',
         "rf_ab",
         {},
         [](UpgradeSequence& t) { t.failing_.insert("recover"); },
         false,
         "ChangeFileFail",
         {"upload", "recover"}},
        {"stuck and back in recovery",
         'a',
         "rf_ab",
         {},
         [](UpgradeSequence& t) {
             // The state reads 0 forever, and the camera still reports recovery after the reboot.
             // This case checks no step list because its steps field is empty.
             t.recoverState_ = {"0"};
             t.staysInRecovery_ = true;
         },
         false,
         "RecoveryMode",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Camera(c.family, c.component, {c.component + "_2.30.bin"});
        {
            std::lock_guard lock(mutex_);
            // Set before setup so that every case starts in recovery form, whatever its setup
            // adds.
            recovery_ = true;
            c.setup(*this);
        }
        EXPECT_EQ(Run(c.options, UpgradeMode::kRecovery), c.ok);
        EXPECT_EQ(result_.statusKey, c.status);
        if (!c.steps.empty()) {
            // The recovery sequence starts from the information page alone, without the update
            // page or version.js.
            EXPECT_EQ(Steps(), Join({{"info"}, c.steps}));
        }
        if (c.ok) {
            // The recovery percents run 10, 20, 30, then 50 and 70, then 100.
            EXPECT_EQ(row_.percents, (std::vector<int>{10, 20, 30, 50, 70, 100}));
        }
    }
    // This is read after the loop, so it counts the recovery-state polls of the last, stuck case,
    // where 0 repeats on every one of the kFinishingRounds polls.
    EXPECT_EQ(StepsNamed({"recover-state"}).size(), size_t(kFinishingRounds));
}

TEST_F(UpgradeSequence, RecoveryAndUpdateUploadsAreNotHeldToFive) {
    // The recovery run uses six cameras and the update run uses ten, all at once.
    const std::pair<UpgradeMode, size_t> runs[] = {{UpgradeMode::kRecovery, 6},
                                                   {UpgradeMode::kUpdate, 10}};
    for (const auto& [mode, cameras] : runs) {
        SCOPED_TRACE(cameras);
        Reset();
        if (mode == UpgradeMode::kRecovery) {
            Camera('a', "rf_ab", {"rf_ab_2.30.bin"});
            // The lock covers only this branch, so it is released before the upload page is
            // replaced.
            std::lock_guard lock(mutex_);
            recovery_ = true;
        } else {
            Camera('e', "", {"u2_2.30.bin"});
        }
        // Each upload is held until every camera's is in: a limit of five
        // would keep the others out until the wait gives up.
        std::mutex uploads;
        std::condition_variable arrived;
        size_t inFlight = 0, most = 0;
        // Replaces the upload page for this run. Every request raises inFlight, records the
        // highest count in most, and waits.
        camera_.server->SetPage("/goform/admin/fileUpload", [&](const CamWebRequest&) {
            std::unique_lock lock(uploads);
            most = std::max(most, ++inFlight);
            // Waking all waiters on each arrival lets those already inside see the new count.
            arrived.notify_all();
            // The wait ends when every camera's upload has been in at once, or after ten real
            // seconds. Returning on that timeout makes most stay below cameras, which the check
            // below reports.
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return most >= cameras; });
            --inFlight;
            return Answer("UPLD_FILEBYTESIZE = 8;");
        });
        std::vector<Row> rows(cameras);
        std::vector<UpgradeResult> results(cameras);
        std::atomic<size_t> upgraded{0};
        {
            // The jthreads join at the end of this block, so every run has finished before most
            // and upgraded are read.
            std::vector<std::jthread> runners;
            for (size_t i = 0; i < cameras; ++i) {
                runners.emplace_back([&, i] {
                    // Each runner gets its own fake clock, for the reason given at RunInto.
                    test::FakeClock clock;
                    if (RunInto(rows[i], results[i], {}, mode, &clock)) {
                        ++upgraded;
                    }
                });
            }
        }
        // The highest count equal to the number of cameras shows that all uploads were in at the
        // same time, with no slot limit between them.
        EXPECT_EQ(most, cameras);
        EXPECT_EQ(upgraded, cameras);
    }
}

}  // namespace
}  // namespace vistrel
