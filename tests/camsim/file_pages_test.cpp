// The file pages on a bare camera: downloads, uploads with their fault
// switches, the system command page's allow-list and the control file's
// apply.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "file_pages.h"

namespace vistrel::camsim {
namespace {

using Outcome = SystemCommand::Outcome;
using Files = std::map<std::string, std::string>;

// The control file path for model code "Q7", the code CameraWith gives every camera here.
constexpr const char* kControlFile = "/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin";
// Where the allowed ip-filter move puts its file; FileGetPage is asked for it below while the
// store has no such path.
constexpr const char* kIpFilterFile = "/etc/sysconfig/syipfilter.conf";

// The target always joins path and query with '?', even when the query is empty, as Upload makes
// it.
CamWebRequest Request(const std::string& path, const std::string& query) {
    CamWebRequest request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.target = path + "?" + query;
    return request;
}

// The file store is exactly the given map, so a test can compare the whole map after a page call.
SimCamera CameraWith(Files files) {
    SimCamera camera;
    camera.config.modelCode = "Q7";
    camera.config.files = std::move(files);
    return camera;
}

// Both download paths must answer alike. A stored file comes back byte for byte as octet-stream, a
// missing one still gets status 200 with an HTML text saying it cannot be opened, and a cut
// percent escape is refused with 400.
TEST(FilePages, FileGetServesTheBytesOrSaysItCannotOpenTheFile) {
    // The length is given because the literal holds a NUL, where construction from a plain char
    // pointer would stop.
    const std::string binary("\x01\0\r\n\xff", 5);
    SimCamera camera = CameraWith({{kControlFile, binary}, {"/a b.conf", "blank"}});
    const struct {
        const char* query;
        int status;
        const char* contentType;
        std::string body;
    } cases[] = {
        {"FilePath=/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin&QvCgiVer=0x0001", 200,
         "application/octet-stream", binary},
        {"FilePath=%2Fopt%2Fnss%2Fetc%2FQvConf%2FQvCamCtlConfQ7.bin&QvCgiVer=0x0001", 200,
         "application/octet-stream", binary},
        {"FilePath=/a%20b.conf&QvCgiVer=0x0001", 200, "application/octet-stream", "blank"},
        {"FilePath=/etc/sysconfig/syipfilter.conf&QvCgiVer=0x0001", 200, "text/html",
         "Can't open file /etc/sysconfig/syipfilter.conf"},
        {"FilePath=/a%2", 400, "text/plain", "broken escape in the query\r\n"},
    };
    // Each query runs against both kOpenFileGetPath and kFileGetPath and must give the same
    // answer.
    for (const auto& c : cases) {
        for (const char* path : {kOpenFileGetPath, kFileGetPath}) {
            const CamWebAnswer answer = FileGetPage(Request(path, c.query), camera);
            EXPECT_EQ(answer.status, c.status) << c.query;
            EXPECT_EQ(answer.contentType, c.contentType) << c.query;
            EXPECT_EQ(answer.body, c.body) << c.query;
        }
    }
}

// One attachment part inside a multipart form; the filename goes into Content-Disposition as
// given, so cases can pass paths with '/' or '\\'.
CamWebRequest Upload(const std::string& filename, const std::string& data) {
    const std::string boundary = "---------------------------7de1772e91266";
    CamWebRequest request = Request(kFileUploadPath, "");
    request.method = "POST";
    request.headers["content-type"] = "multipart/form-data; boundary=" + boundary;
    // The data is followed by CR LF and the boundary with "--" after it, which closes the form.
    request.body = "--" + boundary + "\r\nContent-Disposition: attachment; name=\"\"; filename=\"" +
                   filename + "\"\r\nContent-Type: application/x-zip\r\n\r\n" + data + "\r\n--" +
                   boundary + "--\r\n";
    return request;
}

// The size as the client reads it: blanks removed, the number between the
// "=" after the key and the next ";".
std::string ReportedSize(std::string body) {
    // Blanks go first, so "UPLD_FILEBYTESIZE = 9;" yields "9"; "none" stands for a body without
    // the key.
    std::erase(body, ' ');
    const size_t key = body.find("UPLD_FILEBYTESIZE");
    if (key == std::string::npos) {
        return "none";
    }
    const size_t equals = body.find('=', key);
    const size_t semicolon = body.find(';', equals);
    return body.substr(equals + 1, semicolon - equals - 1);
}

// Only the base name after the last '/' or '\\' is stored, under a leading '/'. Status is 200 even
// when an open or write fault is set, since the fault shows only in the text.
TEST(FilePages, UploadStoresTheBaseNameAndAnswersWithItsSize) {
    // Nine bytes holding CR LF followed by "--", a NUL and 0xfe, so the stored data must not be
    // cut where it looks like a delimiter.
    const std::string data("cfg\r\n--\0\xfe", 9);
    const struct {
        const char* filename;
        UploadFault fault;
        const char* stored;  // nullptr: nothing stored
        const char* size;
        const char* says;
    } cases[] = {
        {"NV-K300_cfg.bin", UploadFault::kNone, "/NV-K300_cfg.bin", "9", ""},
        {"/home/inst/Nodaris/NV-K300/NV-K300_cfg.bin", UploadFault::kNone, "/NV-K300_cfg.bin", "9",
         ""},
        {"C:\\Users\\inst\\syipfilter.conf", UploadFault::kNone, "/syipfilter.conf", "9", ""},
        {"NV-K300_cfg.bin", UploadFault::kOpenFailed, nullptr, "none", "File open failed!"},
        {"NV-K300_cfg.bin", UploadFault::kWriteFailed, nullptr, "none", "File write failed."},
        {"NV-K300_cfg.bin", UploadFault::kWrongSize, "/NV-K300_cfg.bin", "10", ""},
        {"NV-K300_cfg.bin", UploadFault::kNoSizeKey, "/NV-K300_cfg.bin", "none", ""},
    };
    // Each case starts from a camera holding only the control file, so the expected store is that
    // file plus at most the upload. kWrongSize stores the real 9 bytes but reports 10; kNoSizeKey
    // stores them and leaves the key out.
    for (const auto& c : cases) {
        SimCamera camera = CameraWith({{kControlFile, "old"}});
        camera.config.uploadFault = c.fault;
        const CamWebAnswer answer = FileUploadPage(Upload(c.filename, data), camera);
        EXPECT_EQ(answer.status, 200) << c.filename;
        EXPECT_EQ(ReportedSize(answer.body), c.size) << answer.body;
        // With an empty says text, find returns 0, so this check holds for any body in those
        // cases.
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << answer.body;
        Files expected = {{kControlFile, "old"}};
        if (c.stored != nullptr) {
            expected[c.stored] = data;
        }
        EXPECT_EQ(camera.config.files, expected) << c.filename;
    }

    // A non-multipart content type, a filename ending in '/' (no base name) and an empty filename
    // each get 400 and store nothing.
    SimCamera camera = CameraWith({});
    CamWebRequest notMultipart = Upload("x.bin", data);
    notMultipart.headers["content-type"] = "application/octet-stream";
    EXPECT_EQ(FileUploadPage(notMultipart, camera).status, 400);
    EXPECT_EQ(FileUploadPage(Upload("dir/", data), camera).status, 400);
    EXPECT_EQ(FileUploadPage(Upload("", data), camera).status, 400);
    EXPECT_TRUE(camera.config.files.empty());
}

// The cases check that only forced moves of "/<name>_cfg.bin" to a control file path, of
// "/syipfilter.conf" to the ip-filter file, and the ip-filter restart are carried out. Every call
// is logged with its decoded command and outcome, refused ones too.
TEST(FilePages, SystemCommandsOnlyTheApplysMovesAndTheIpFilterRestart) {
    const Files before = {{"/NV-K300_cfg.bin", "new"},
                          {kControlFile, "old"},
                          {"/syipfilter.conf", "filter"},
                          {kIpFilterFile, "old filter"}};
    // A 31-character name before "_cfg.bin" passes the allow-list and then fails for lack of a
    // source file, while 32 characters are refused.
    const std::string name31(31, 'n');
    // Refused cases cover a ';' in the name, other commands, a doubled or trailing blank, an empty
    // name, a subdirectory, a wrong destination, a source that is not an upload, a newline after
    // the restart and an empty command.
    const struct {
        std::string query;    // as sent
        std::string command;  // as logged
        Outcome outcome;
        Files after;
        int restarts;
    } cases[] = {
        {"mv%20-f%20/NV-K300_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin",
         "mv -f /NV-K300_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7.bin",
         Outcome::kDone,
         {{kControlFile, "new"}, {"/syipfilter.conf", "filter"}, {kIpFilterFile, "old filter"}},
         0},
        {"mv%20-f%20/syipfilter.conf%20/etc/sysconfig/syipfilter.conf",
         "mv -f /syipfilter.conf /etc/sysconfig/syipfilter.conf",
         Outcome::kDone,
         {{"/NV-K300_cfg.bin", "new"}, {kControlFile, "old"}, {kIpFilterFile, "filter"}},
         0},
        {"/usr/local/bin/ipfilter.sh%20restart", "/usr/local/bin/ipfilter.sh restart",
         Outcome::kDone, before, 1},
        // Allowed, but nothing to move: the camera reports it and changes nothing.
        {"mv%20-f%20/" + name31 + "_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfAB.bin",
         "mv -f /" + name31 + "_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfAB.bin", Outcome::kFailed,
         before, 0},
        // Refused: never anything that would reach a shell.
        {"mv%20-f%20/a%3Breboot_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin",
         "mv -f /a;reboot_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7.bin", Outcome::kRefused,
         before, 0},
        {"rm%20-rf%20/", "rm -rf /", Outcome::kRefused, before, 0},
        {"mv%20%20-f%20/NV-K300_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin",
         "mv  -f /NV-K300_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7.bin", Outcome::kRefused,
         before, 0},
        {"mv%20-f%20/NV-K300_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin%20",
         "mv -f /NV-K300_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7.bin ", Outcome::kRefused,
         before, 0},
        {"mv%20-f%20/" + name31 + "n_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfAB.bin",
         "mv -f /" + name31 + "n_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfAB.bin", Outcome::kRefused,
         before, 0},
        {"mv%20-f%20/_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin",
         "mv -f /_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7.bin", Outcome::kRefused, before, 0},
        {"mv%20-f%20/x/y_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7.bin",
         "mv -f /x/y_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7.bin", Outcome::kRefused, before, 0},
        {"mv%20-f%20/NV-K300_cfg.bin%20/opt/nss/etc/QvConf/QvCamCtlConfQ7X.bin",
         "mv -f /NV-K300_cfg.bin /opt/nss/etc/QvConf/QvCamCtlConfQ7X.bin", Outcome::kRefused,
         before, 0},
        {"mv%20-f%20/NV-K300_cfg.bin%20/etc/passwd", "mv -f /NV-K300_cfg.bin /etc/passwd",
         Outcome::kRefused, before, 0},
        {"mv%20-f%20/etc/shadow%20/etc/sysconfig/syipfilter.conf",
         "mv -f /etc/shadow /etc/sysconfig/syipfilter.conf", Outcome::kRefused, before, 0},
        {"/usr/local/bin/ipfilter.sh%20restart%0Areboot",
         "/usr/local/bin/ipfilter.sh restart\nreboot", Outcome::kRefused, before, 0},
        {"", "", Outcome::kRefused, before, 0},
    };
    // Status depends only on refusal: 400 with "Command refused" for refused commands, and 200
    // otherwise, including a move whose source is missing, which answers with text starting "mv:
    // can't rename".
    for (const auto& c : cases) {
        SimCamera camera = CameraWith(before);
        const CamWebAnswer answer = SystemCommandCgi(
            Request(kSystemCommandPath, "RetOpt=1&Command=" + c.query + "&QvCgiVer=0x0001"),
            camera);
        EXPECT_EQ(answer.status, c.outcome == Outcome::kRefused ? 400 : 200) << c.command;
        if (c.outcome == Outcome::kRefused) {
            EXPECT_EQ(answer.body, "Command refused");
        }
        if (c.outcome == Outcome::kFailed) {
            EXPECT_EQ(answer.body.rfind("mv: can't rename", 0), 0u) << answer.body;
        }
        // The log holds exactly one entry per call, with the command after percent decoding.
        EXPECT_EQ(camera.config.commands, (std::vector<SystemCommand>{{c.command, c.outcome}}))
            << c.command;
        EXPECT_EQ(camera.config.files, c.after) << c.command;
        EXPECT_EQ(camera.config.ipFilterRestarts, c.restarts) << c.command;
    }
}

// With the restart fault set, the page's status, reason and body match the unknown-page answer,
// the restart is not counted and the command is logged as failed.
TEST(FilePages, AFailingIpFilterRestartAnswersAsAnUnknownPage) {
    SimCamera camera = CameraWith({});
    camera.config.ipFilterRestartFails = true;
    const CamWebAnswer answer = SystemCommandCgi(
        Request(kSystemCommandPath,
                "RetOpt=1&Command=/usr/local/bin/ipfilter.sh%20restart&QvCgiVer=0x0001"),
        camera);
    const CamWebAnswer unknown = UnknownPageAnswer();
    EXPECT_EQ(answer.status, unknown.status);
    EXPECT_EQ(answer.reason, unknown.reason);
    EXPECT_EQ(answer.body, unknown.body);
    EXPECT_EQ(camera.config.ipFilterRestarts, 0);
    EXPECT_EQ(
        camera.config.commands,
        (std::vector<SystemCommand>{{"/usr/local/bin/ipfilter.sh restart", Outcome::kFailed}}));
}

// Apply reads whatever is at the control path for the camera's model code at the moment of the
// call, ignores other models' files and counts every call.
TEST(FilePages, ApplyTakesTheControlFileOfTheModelCodeAsItIsThen) {
    SimCamera camera = CameraWith({{kControlFile, "old"},
                                   {"/NV-K300_cfg.bin", "new"},
                                   {"/opt/nss/etc/QvConf/QvCamCtlConfZZ.bin", "other model"}});
    const CamWebRequest apply = Request(kControlApplyPath, "CgiVer=0x0001");
    EXPECT_EQ(ControlApplyCgi(apply, camera).body, "OK\r\n");
    EXPECT_EQ(camera.config.appliedControlFile, "old");
    // Moving the uploaded file over the control path replaces its contents, so the next apply sees
    // "new".
    SystemCommandCgi(Request(kSystemCommandPath,
                             "RetOpt=1&Command=mv%20-f%20/NV-K300_cfg.bin%20/opt/nss/etc/QvConf/"
                             "QvCamCtlConfQ7.bin&QvCgiVer=0x0001"),
                     camera);
    EXPECT_EQ(ControlApplyCgi(apply, camera).status, 200);
    EXPECT_EQ(camera.config.appliedControlFile, "new");
    EXPECT_EQ(camera.config.applyCount, 2);

    // With no control file, apply still answers 200 and counts, and the applied contents become
    // nullopt rather than keeping "new".
    camera.config.files.erase(kControlFile);
    EXPECT_EQ(ControlApplyCgi(apply, camera).status, 200);
    EXPECT_EQ(camera.config.appliedControlFile, std::nullopt);
    EXPECT_EQ(camera.config.applyCount, 3);
}

}  // namespace
}  // namespace vistrel::camsim
