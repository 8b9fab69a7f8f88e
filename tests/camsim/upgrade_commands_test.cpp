// The upgrade's commands on the system command page: every one of the
// catalogue in both blank forms is recorded decoded and answered, near
// misses are refused, nothing else happens but the post-update scripts'
// install; and a request line with raw blanks reaches the page whole.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "file_pages.h"
#include "platform/unique_fd.h"
#include "web/cam_web_server.h"

namespace vistrel::camsim {
namespace {

using Outcome = SystemCommand::Outcome;

// Every request goes to the system command page, with the query placed unchanged in both query and
// target.
CamWebRequest Request(const std::string& query) {
    CamWebRequest request;
    request.method = "GET";
    request.path = kSystemCommandPath;
    request.query = query;
    request.target = std::string(kSystemCommandPath) + "?" + query;
    return request;
}

// Replaces every blank with %20; the search needs no skip past the inserted text because %20 holds
// no blank.
std::string Escaped(std::string text) {
    for (size_t at = 0; (at = text.find(' ', at)) != std::string::npos;) {
        text.replace(at, 1, "%20");
    }
    return text;
}

TEST(UpgradeCommands, EveryCatalogueCommandIsRecordedInBothBlankForms) {
    const std::vector<std::string> commands = {
        "/usr/sbin/qvupdatepost.sh&QvMkChg=YES&QvCgiVer=0x0001",
        "/usr/sbin/r4qvupdate4web.sh&QvMkChg=YES&QvCgiVer=0x0001",
        "/bin/kill `/sbin/pidof hellowebs`&Pause=3&QvCgiVer=0x0001",
        "/opt/nss/bin/clear_qv_up.sh&QvCgiVer=0x0001",
        "rm -rf /ri.tar.gz /si.tar.gz /wi.tar.gz /ci.tar.gz /fes.tar.gz&QvCgiVer=0x0001",
        "rm -rf /qvupdate.log /qvupdate_done /uploadfile /a_ker* /a_rfs* /a_sys* "
        "/a_web*&QvCgiVer=0x0001",
        "rm -rf /libnetsnmp* /mibs /notify_run&QvCgiVer=0x0001",
        "rm -rf /usr/local/share/snmp;rm -rf /lib/*snmp* /opt/nss/bin/snmp*&QvCgiVer=0x0001",
        "rm /web/SmartPackage.cab&QvCgiVer=0x0001",
        "/usr/sbin/fuc%20-r%20ci&Pause=3&QvCgiVer=0x0001",
        "/usr/sbin/fuc%20-r%20wi&Pause=3&QvCgiVer=0x0001",
        "/usr/sbin/fuc%20-r%20si&Pause=3&QvCgiVer=0x0001",
        "/usr/sbin/fuc%20-r%20ri&Pause=3&QvCgiVer=0x0001",
        "sync&Pause=3&QvCgiVer=0x0001",
        "/usr/sbin/savecfg&Pause=3&QvCgiVer=0x0001",
        "/usr/sbin/clearcfg&Pause=3&QvCgiVer=0x0001",
        "/usr/sbin/nconfsave&Pause=3&QvCgiVer=0x0001",
    };
    for (const std::string& command : commands) {
        // The recorded form is the Command value alone, cut at the first '&', with %20 turned back
        // into blanks; e.g. '/usr/sbin/fuc%20-r%20ci&Pause=3&QvCgiVer=0x0001' gives '/usr/sbin/fuc
        // -r ci'.
        std::string decoded = command.substr(0, command.find('&'));
        for (size_t at = 0; (at = decoded.find("%20", at)) != std::string::npos;) {
            decoded.replace(at, 3, " ");
        }
        // Each command is sent once as written and once with its blanks escaped; for commands that
        // already use %20 the two forms are identical.
        for (const std::string& form : {command, Escaped(command)}) {
            // A fresh camera per form, so the command list must hold exactly one entry.
            SimCamera camera;
            const CamWebAnswer answer = SystemCommandCgi(Request("Command=" + form), camera);
            EXPECT_EQ(answer.status, 200) << form;
            EXPECT_EQ(answer.body, "OK\r\n") << form;
            EXPECT_EQ(camera.config.commands,
                      (std::vector<SystemCommand>{{decoded, Outcome::kDone}}))
                << form;
            // Without an upload the scripts have nothing to install.
            EXPECT_TRUE(camera.firmware.flashWrites.empty()) << form;
        }
    }
}

TEST(UpgradeCommands, NearMissesAreRefusedAndOnlyAWholeUploadIsInstalled) {
    // Each is close to a catalogue command: a trailing blank, a shorter rm, an unknown fuc
    // argument, an appended command, another process name.
    for (const char* near : {"sync ", "rm -rf /", "/usr/sbin/fuc -r xi", "/usr/sbin/savecfg;reboot",
                             "/bin/kill `/sbin/pidof sshd`"}) {
        SimCamera camera;
        EXPECT_EQ(SystemCommandCgi(Request("Command=" + Escaped(near)), camera).status, 400)
            << near;
        // A refused command is still recorded, with its decoded text and kRefused.
        EXPECT_EQ(camera.config.commands, (std::vector<SystemCommand>{{near, Outcome::kRefused}}));
    }
    SimCamera camera;
    // An upload that is not yet whole: the post-update script is accepted but must not write
    // flash.
    camera.firmware.uploads = {{"/rf_af.bin", 10, 1, false}};
    SystemCommandCgi(Request("Command=/usr/sbin/qvupdatepost.sh"), camera);
    EXPECT_TRUE(camera.firmware.flashWrites.empty());
    camera.firmware.uploads[0].whole = true;
    SystemCommandCgi(Request("Command=/usr/sbin/qvupdatepost.sh"), camera);
    // Once the upload is whole, the same command records the script path as a flash write.
    EXPECT_EQ(camera.firmware.flashWrites, (std::vector<std::string>{"/usr/sbin/qvupdatepost.sh"}));
}

TEST(UpgradeCommands, ARequestLineWithRawBlanksReachesThePage) {
    // A real server on the loopback, so the raw request line goes through its own parsing, which
    // the direct page calls above never reach.
    CamWebServer server(CamWebConfig{});
    std::string target;
    // Records path and query as the server split them, joined by ' | ' so one comparison checks
    // both.
    server.SetPage(kSystemCommandPath, [&](const CamWebRequest& request) {
        target = request.path + " | " + request.query;
        return CamWebAnswer{200, "OK", "text/plain", "OK\r\n"};
    });
    ASSERT_EQ(server.Start(), 0);
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // admin:admin
    const std::string request =
        "GET /cgi-bin/admin/qvdosyscmd.cgi?Command=rm -rf /libnetsnmp* /mibs "
        "/notify_run&QvCgiVer=0x0001 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Basic YWRtaW46YWRtaW4=\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char chunk[4096];
    // Reads until the server closes the connection, which Connection: close in the request asks
    // for.
    for (ssize_t n; (n = ::recv(fd.get(), chunk, sizeof chunk, 0)) > 0;) {
        answer.append(chunk, static_cast<size_t>(n));
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    // The path ends at '?', and the query keeps its raw blanks up to the blank before HTTP/1.1.
    EXPECT_EQ(target,
              "/cgi-bin/admin/qvdosyscmd.cgi | Command=rm -rf /libnetsnmp* /mibs "
              "/notify_run&QvCgiVer=0x0001");
}

}  // namespace
}  // namespace vistrel::camsim
