// The backup, the restore and the custom request against a simulated
// camera's web server on loopback, plain and TLS, Basic and Digest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_apply.h"
#include "config/config_extraction.h"
#include "config/custom_cgi.h"
#include "web/cam_web_server.h"
#include "web/multipart_parser.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using camsim::CamWebAnswer;
using camsim::CamWebAuth;
using camsim::CamWebConfig;
using camsim::CamWebFault;
using camsim::CamWebRequest;
using camsim::CamWebServer;

// Path of the control file on the simulated camera. files_ maps it to its bytes, and
// ExtractionRowFailures removes or resizes that entry to drive the row's failures.
constexpr const char* kControlPath = "/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin";
// Path of the IP filter file; it is fetched and uploaded only when the row is run with the IP
// filter.
constexpr const char* kFilterPath = "/etc/sysconfig/syipfilter.conf";

// Every JobAccess built in these tests gets this same mutex, so all their access contexts share
// one lock.
std::mutex tlsLock;

// Records the status key of each progress update in arrival order. The apply test expects exactly
// Working then Success.
struct NoProgress final : IRowProgress {
    void Update(const RowUpdate& update) override { keys.push_back(update.statusKey); }
    std::vector<std::string> keys;
};

// Builds the qvcamget answer as name=value pairs ending in ";\r\n". Port 1 alone gets CODECTYPE
// -1, so the apply test sends it no video settings. Port 0 named Gate gives QUALITY=70,
// CODECTYPE=2 and MDSENS=5.
std::string PortPage(int port, const std::string& name, int quality) {
    return "QVMODID=0;\r\nPORTID=" + std::to_string(port) + ";\r\nCAMNAME=\"" + name +
           "\";\r\nQUALITY=" + std::to_string(quality) +
           ";\r\nCODECTYPE=" + std::to_string(port == 1 ? -1 : 2) + ";\r\nMDSENS=5;\r\n";
}

// A camera with named ports, a small file system and the restore's pages.
class ConfigCamera : public ::testing::TestWithParam<std::tuple<bool, CamWebAuth>> {
  protected:
    // Each instance runs with one (TLS, auth) pair from the parameters. Every page is registered
    // on the server before it starts, and the temporary folder is emptied so that files from an
    // earlier run cannot count.
    void SetUp() override {
        CamWebConfig config;
        config.tls = Tls();
        config.auth = std::get<1>(GetParam());
        // Digest gets '2' and Basic gets '1', so the flag follows the auth parameter.
        config.isAuth = config.auth == CamWebAuth::kDigest ? '2' : '1';
        // Only the non-admin file page goes into openPaths; the admin copy below serves the same
        // files but is not listed.
        config.openPaths.insert("/cgi-bin/qvfileget.cgi");
        server_ = std::make_unique<CamWebServer>(config);
        Serve("/admin/aindex.asp", [](const CamWebRequest&) { return Ok("<html></html>"); });
        Serve("/asp-get/qvcamget.asp", [this](const CamWebRequest& request) {
            const size_t at = request.query.find("PortId=");
            // Reads the single digit after "PortId=" (7 characters), so "PortId=2" gives 2 and a
            // missing PortId gives 0. Port 2 and any port beyond portNames_ get an empty name, and
            // quality is 70 plus the port.
            const size_t port = at == std::string::npos ? 0 : request.query[at + 7] - '0';
            return Ok(PortPage(static_cast<int>(port),
                               port < portNames_.size() ? portNames_[port] : "",
                               70 + static_cast<int>(port)));
        });
        Serve("/asp-get/qvvmdget.asp",
              [](const CamWebRequest&) { return Ok("VIDEO_FORMAT_CFG=1;\r\n"); });
        // Fixed server information; with this answer, the extraction test expects the saved
        // header's model code to be Q7.
        Serve("/asp-get/qvsvrinf.asp", [](const CamWebRequest&) {
            return Ok("SYF_STR1=\"KD2010AABBCCDD-1234Q7XYZ\";\r\n");
        });
        // Both file pages serve the same files_ map, so a test can change a file for either path
        // at once.
        for (const char* page : {"/cgi-bin/qvfileget.cgi", "/cgi-bin/admin/qvfileget.cgi"}) {
            Serve(page, [this](const CamWebRequest& request) {
                // The path runs from the tenth character of the query to the first '&'. With no
                // '&', find returns npos and substr clamps the length, so the path runs to the
                // end.
                const std::string path = request.query.substr(9, request.query.find('&') - 9);
                const auto file = files_.find(path);
                if (file == files_.end()) {
                    // An unknown file is still a 200 answer whose body carries the error text.
                    // With the control file erased, extraction ends in NotSupportModel.
                    return Ok("Can't open file " + path);
                }
                // The bytes go back unchanged, including the embedded NUL of the default control
                // file.
                return CamWebAnswer{200, "OK", "application/octet-stream", file->second};
            });
        }
        // The four setting and command pages accept any request; failures come only from faults a
        // test sets.
        for (const char* page :
             {"/cgi-bin/admin/qvvmdset.cgi", "/cgi-bin/admin/qvcamset.cgi",
              "/cgi-bin/admin/qvdosyscmd.cgi", "/cgi-bin/admin/qvcamctlapply.cgi"}) {
            Serve(page, [](const CamWebRequest&) { return Ok("OK"); });
        }
        // Accepts exactly one multipart part and stores its data under its filename. The default
        // answer reports the received size in the form the apply checks; a non-empty uploadAnswer_
        // replaces it to provoke transfer failures.
        Serve("/goform/admin/fileUpload", [this](const CamWebRequest& request) {
            std::vector<camsim::MultipartPart> parts;
            if (!camsim::ParseMultipart(request.Header("content-type"), request.body, parts) ||
                parts.size() != 1) {
                return CamWebAnswer{400, "Bad Request", "text/plain", ""};
            }
            uploads_[parts[0].filename] = parts[0].data;
            return Ok(uploadAnswer_.empty()
                          ? "UPLD_FILEBYTESIZE = " + std::to_string(parts[0].data.size()) + ";"
                          : uploadAnswer_);
        });
        // Failing here aborts SetUp, so no test runs against a server that did not start.
        ASSERT_EQ(server_->Start(), 0);

        // The pid in the folder name keeps concurrent test processes apart.
        folder_ = fs::temp_directory_path() / ("vistrel-seq-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static CamWebAnswer Ok(std::string body) { return {200, "OK", "text/plain", std::move(body)}; }
    void Serve(const std::string& path, camsim::CamWebHandler handler) {
        server_->SetPage(path, std::move(handler));
    }

    // First parameter: true runs the camera over TLS.
    bool Tls() const { return std::get<0>(GetParam()); }

    // TLS is chosen by webMode 4 with webHttpFlag 0; plain HTTP uses webMode 0 with webHttpFlag 1.
    // Both use the server's port on loopback.
    vistrel::ConfigCamera Camera(const std::string& version = "4.30") const {
        vistrel::ConfigCamera camera;
        camera.cgi.ipAddress = "127.0.0.1";
        camera.cgi.webMode = Tls() ? 4 : 0;
        camera.cgi.webHttpFlag = Tls() ? 0 : 1;
        camera.cgi.httpPort = server_->Port();
        camera.model = "KD-2010";
        camera.version = version;
        return camera;
    }

    // Uses a fresh CancelToken that is never cancelled and the fixed admin/admin credentials. The
    // set lands under folder_, in a directory named after the model, as the tests read it back.
    ExtractionResult Extract(const std::string& version = "4.30", bool withIpFilter = true) {
        CancelToken cancel;
        AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
        return ExtractCameraConfig(Camera(version), "admin", "admin", {folder_, withIpFilter},
                                   context);
    }

    // A new apply log is created in folder_ on each call. run_ keeps the run state after the call
    // returns, so tests can read transferFailed and ended.
    ApplyResult Apply(const LoadedSet* set, bool withIpFilter = true) {
        CancelToken cancel;
        AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
        log_ = ApplyLog::Create(folder_ / "apply.log");
        ApplyOptions options{withIpFilter, log_, std::make_shared<ApplyRunState>()};
        run_ = options.run;
        return ApplyConfigToCamera(Camera(), set, "admin", "admin", options, context, progress_);
    }

    // The requests the camera answered, without the probe, paths only.
    void Mark() { mark_ = server_->RequestLog().size(); }
    // Works on a copy and drops the entries logged before the last Mark(); the server's log only
    // grows, so mark_ never exceeds its size.
    std::vector<camsim::CamWebLogEntry> Log() const {
        auto log = server_->RequestLog();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(mark_));
        return log;
    }
    // 401 entries are dropped, so under Basic and Digest the list shows only the answered
    // requests, without the challenge legs.
    std::vector<std::string> Pages() const {
        std::vector<std::string> pages;
        for (const auto& entry : Log()) {
            if (entry.status != 401 && entry.target != kAccessProbePath) {
                pages.push_back(entry.target.substr(0, entry.target.find('?')));
            }
        }
        return pages;
    }
    // rfind(prefix, 0) matches only at position 0, making this a starts-with test; the full
    // target, query included, is kept.
    std::vector<std::string> Targets(const std::string& prefix) const {
        std::vector<std::string> targets;
        for (const auto& entry : Log()) {
            if (entry.status != 401 && entry.target.rfind(prefix, 0) == 0) {
                targets.push_back(entry.target);
            }
        }
        return targets;
    }

    std::unique_ptr<CamWebServer> server_;
    // Zero until Mark() is called, so Log() then returns every request.
    size_t mark_ = 0;
    // The empty third name ends the port list, so extraction counts two ports.
    std::vector<std::string> portNames_ = {"Gate", "Yard", ""};
    // The control file is built with an explicit length of 5 so its NUL byte stays in the string.
    std::map<std::string, std::string> files_ = {{kControlPath, std::string("\x01\0ctl", 5)},
                                                 {kFilterPath, "allow all\n"}};
    std::map<std::string, std::string> uploads_;
    // Empty means the upload handler answers with the real byte size.
    std::string uploadAnswer_;
    fs::path folder_;
    std::shared_ptr<ApplyLog> log_;
    std::shared_ptr<ApplyRunState> run_;
    NoProgress progress_;
};

// Two fetches from the admin file page are expected: the control file and the IP filter file.
TEST_P(ConfigCamera, ExtractionSavesTheCountedPortsAndBothFiles) {
    const ExtractionResult result = Extract();
    ASSERT_EQ(result.statusKey, "ExtractionEnd") << result.detail;
    EXPECT_EQ(result.outcome, RowOutcome::kSucceeded);
    const ConfigLoad load = LoadConfigSets(folder_);
    ASSERT_EQ(load.sets.size(), 1u);
    const LoadedSet& set = load.sets[0];
    ASSERT_EQ(set.header.modules.size(), 2u) << "the unnamed third port ends the list";
    EXPECT_EQ(set.header.modules[0].cameraName, "Gate");
    EXPECT_EQ(set.header.modules[1].quality, 71);
    EXPECT_EQ(set.header.modules[1].videoFormat, 1);
    EXPECT_EQ(set.header.modelCode, "Q7");
    EXPECT_EQ(set.controlFile, files_[kControlPath]);
    std::ifstream filter(folder_ / "KD-2010" / "syipfilter.conf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(filter), {}), "allow all\n");
    EXPECT_EQ(Targets("/cgi-bin/admin/qvfileget.cgi").size(), 2u);
}

// Version 4.26 is rejected after only the access probe. A 2049-byte control file gives NotSupport,
// while the 3-byte "ctl" restores a valid file for the next case.
TEST_P(ConfigCamera, ExtractionRowFailures) {
    EXPECT_EQ(Extract("4.26").statusKey, "NotSupportTo");
    EXPECT_TRUE(Pages().empty()) << "nothing after the probe";
    Mark();

    files_.erase(kControlPath);
    EXPECT_EQ(Extract().statusKey, "NotSupportModel");
    files_[kControlPath] = std::string(2049, 'x');
    EXPECT_EQ(Extract().statusKey, "NotSupport");
    files_[kControlPath] = "ctl";

    // One named port: the second port's page failing leaves one counted port.
    portNames_ = {"Gate"};
    // Making the video format page missing fails the row, and the failed row leaves no model
    // directory behind.
    CamWebFault missing;
    missing.missing = true;
    server_->SetFault("/asp-get/qvvmdget.asp", missing);
    EXPECT_EQ(Extract().statusKey, "ExtractionFail");
    EXPECT_FALSE(fs::exists(folder_ / "KD-2010")) << "a failed row writes nothing";
}

// Chunked answers from the admin file page must still yield the exact control file bytes. The IP
// filter is left out, so only the control file is fetched.
TEST_P(ConfigCamera, ExtractionReadsChunkedFiles) {
    CamWebFault chunked;
    chunked.chunked = true;
    server_->SetFault("/cgi-bin/admin/qvfileget.cgi", chunked);
    EXPECT_EQ(Extract("4.30", false).statusKey, "ExtractionEnd");
    EXPECT_EQ(LoadConfigSets(folder_).sets.at(0).controlFile, files_[kControlPath]);
}

// Round trip: the set saved by extraction is applied back, and the uploads must equal the camera's
// original files.
TEST_P(ConfigCamera, ExtractedSetIsAppliedWithTheSameValues) {
    ASSERT_EQ(Extract().statusKey, "ExtractionEnd");
    const ConfigLoad load = LoadConfigSets(folder_);
    ASSERT_EQ(load.sets.size(), 1u);
    Mark();

    const ApplyResult result = Apply(&load.sets[0]);
    EXPECT_EQ(result.statusKey, "Success") << result.detail;
    EXPECT_EQ(progress_.keys, (std::vector<std::string>{"Working", "Success"}));
    EXPECT_EQ(uploads_["KD-2010_cfg.bin"], files_[kControlPath]);
    EXPECT_EQ(uploads_["syipfilter.conf"], "allow all\n");
    const std::string settings = "/cgi-bin/admin/qvcamset.cgi?QvModId=0&PortId=";
    EXPECT_EQ(Pages(), (std::vector<std::string>{
                           "/cgi-bin/admin/qvvmdset.cgi", "/cgi-bin/admin/qvcamset.cgi",
                           "/cgi-bin/admin/qvcamset.cgi", "/goform/admin/fileUpload",
                           "/goform/admin/fileUpload", "/cgi-bin/admin/qvdosyscmd.cgi",
                           "/cgi-bin/admin/qvdosyscmd.cgi", "/cgi-bin/admin/qvcamctlapply.cgi",
                           "/cgi-bin/admin/qvdosyscmd.cgi"}))
        << "port 1 has no codec: no video settings for it";
    // Port 0's query carries MdEnable and MdSens from its page, but port 1's does not. Quality 70
    // and 71 come from PortPage.
    EXPECT_EQ(Targets(settings),
              (std::vector<std::string>{settings + "0&AudioInstalled=0&CbrValue=0&FrameRate=0"
                                                   "&GopValue=0&ImgSize=0&MdEnable=0&MdSens=5"
                                                   "&Quality=70&QvCgiVer=0x0001",
                                        settings + "1&AudioInstalled=0&CbrValue=0&FrameRate=0"
                                                   "&GopValue=0&ImgSize=0&Quality=71"
                                                   "&QvCgiVer=0x0001"}));
    // The first system command sent is the control file move for this model and model code.
    EXPECT_EQ(Targets("/cgi-bin/admin/qvdosyscmd.cgi")[0], MoveControlFilePath("KD-2010", "Q7"));
    std::ifstream logFile(folder_ / "apply.log", std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(logFile), {});
    // find(..., 1) skips the first "PostUploadCgi Start" at position 0, so only the first upload's
    // log block is compared. It reports 5 bytes both locally and in the upload answer.
    EXPECT_EQ(log.substr(0, log.find("PostUploadCgi Start", 1)),
              "PostUploadCgi Start \r\nCheckServerWriteFile Start \r\nCheckUploadFileSize Start "
              "\r\nUpLoad File Size Check =  (Local File Size)5 : (Upload File Size)5 \r\n");
}

// A null set yields NoData. Each of the three upload answers (an error text, a size of 6 against 5
// bytes, and no size at all) ends in TransferFileFail with the run marked failed but not ended.
TEST_P(ConfigCamera, ApplyFailuresEndAsDesigned) {
    ASSERT_EQ(Extract().statusKey, "ExtractionEnd");
    const ConfigLoad load = LoadConfigSets(folder_);
    ASSERT_EQ(load.sets.size(), 1u);

    EXPECT_EQ(Apply(nullptr).statusKey, "NoData");
    Mark();
    for (const char* answer : {"File write failed.", "UPLD_FILEBYTESIZE = 6;", "stored"}) {
        uploadAnswer_ = answer;
        EXPECT_EQ(Apply(&load.sets[0]).statusKey, "TransferFileFail") << answer;
        EXPECT_TRUE(run_->transferFailed);
        EXPECT_FALSE(run_->ended);
    }
    // The check covers every apply since Mark(), so none of the three failed uploads led to a
    // system command.
    EXPECT_TRUE(Targets("/cgi-bin/admin/qvdosyscmd.cgi").empty())
        << "no move after a failed upload";
    uploadAnswer_.clear();

    CamWebFault missing;
    missing.missing = true;
    server_->SetFault("/cgi-bin/admin/qvcamctlapply.cgi", missing);
    EXPECT_EQ(Apply(&load.sets[0]).statusKey, "ApplyFail");
    // With both faults set, the settings page fails first and the row ends in Fail, not ApplyFail.
    server_->SetFault("/cgi-bin/admin/qvcamset.cgi", missing);
    EXPECT_EQ(Apply(&load.sets[0]).statusKey, "Fail") << "a missing settings page is no success";

    // A missing IP filter file is found before the camera hears of the row.
    fs::remove(folder_ / "KD-2010" / "syipfilter.conf");
    Mark();
    EXPECT_EQ(Apply(&load.sets[0]).statusKey, "IpFilterTransferFileFail");
    EXPECT_TRUE(run_->ended);
    EXPECT_TRUE(Log().empty());
}

// The handler answers 204 only for the exact query a=b%20c and 302 otherwise, so the percent
// escape must reach the camera untouched. A 302 and a wrong password (401) both give Fail.
TEST_P(ConfigCamera, CustomRequestIsSentAsTyped) {
    Serve("/cgi-bin/admin/custom.cgi", [](const CamWebRequest& request) {
        return CamWebAnswer{request.query == "a=b%20c" ? 204 : 302, "X", "text/plain", ""};
    });
    CgiCamera camera = Camera().cgi;
    CancelToken cancel;
    AccessContext context = JobAccess{tlsLock}.ContextFor(cancel);
    CustomCgiResult result =
        SendCustomCgi(camera, "admin", "admin", "/cgi-bin/admin/custom.cgi?a=b%20c", context);
    EXPECT_EQ(result.statusKey, "OK") << result.detail;
    EXPECT_EQ(Targets("/cgi-bin/admin/custom.cgi"),
              std::vector<std::string>{"/cgi-bin/admin/custom.cgi?a=b%20c"});
    EXPECT_EQ(
        SendCustomCgi(camera, "admin", "admin", "/cgi-bin/admin/custom.cgi?a=x", context).statusKey,
        "Fail");
    result = SendCustomCgi(camera, "admin", "wrong", "/cgi-bin/admin/custom.cgi?a=b%20c", context);
    EXPECT_EQ(result.statusKey, "Fail");
    EXPECT_EQ(result.status, 401);
}

// Four instances: plain and TLS, each with Basic and Digest.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, ConfigCamera,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(CamWebAuth::kBasic,
                                                              CamWebAuth::kDigest)));

}  // namespace
}  // namespace vistrel
