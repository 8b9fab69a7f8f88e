// The web port rules: the ports page's query, the row checks before anything
// is sent, and the record a camera reports afterwards.
#include <gtest/gtest.h>

#include "security/web_ports.h"

namespace vistrel {
namespace {

// All eight switch combinations are covered here.
TEST(WebPortsQuery, EveryCombinationOfTheSwitches) {
    const std::string tail = "&SaveCfg=YES&QvRmChg=YES&ChkWebChg=YES&CgiVer=0x0001";
    const struct {
        bool http, https, sha256;
        const char* query;
    } cases[] = {
        {true, true, true,
         "HttpEnable=1&HttpPort=8080&HttpsEnable=1&HttpsPort=8443&Sha256Enable=1"},
        {true, true, false,
         "HttpEnable=1&HttpPort=8080&HttpsEnable=1&HttpsPort=8443&Sha256Enable=0"},
        {true, false, true, "HttpEnable=1&HttpPort=8080&HttpsEnable=0&Sha256Enable=1"},
        {true, false, false, "HttpEnable=1&HttpPort=8080&HttpsEnable=0&Sha256Enable=0"},
        {false, true, true, "HttpEnable=0&HttpsEnable=1&HttpsPort=8443&Sha256Enable=1"},
        {false, true, false, "HttpEnable=0&HttpsEnable=1&HttpsPort=8443&Sha256Enable=0"},
        {false, false, true, "HttpEnable=0&HttpsEnable=0&Sha256Enable=1"},
        {false, false, false, "HttpEnable=0&HttpsEnable=0&Sha256Enable=0"},
    };
    for (const auto& c : cases) {
        // A port appears only when its server is enabled, Sha256Enable is always sent, and the
        // fixed tail ends every query.
        EXPECT_EQ(WebPortsCgiPath({c.http, 8080, c.https, 8443, c.sha256}),
                  std::string("/cgi-bin/admin/nsssetappports.cgi?") + c.query + tail)
            << c.query;
    }
}

TEST(WebPortsInitialCells, DefaultPortsAndTheCameraFlags) {
    ServerInfo camera{};
    camera.httpPort = 8443;
    camera.webHttpFlag = 0;
    camera.webHttpsFlag = 1;
    camera.webSha256Flag = 1;
    // The camera's own port is ignored, and the cells start at 80 and 443. HTTP is off here
    // because the camera has HTTPS on and HTTP off.
    EXPECT_EQ(InitialWebPortSettings(camera), (WebPortSettings{false, 80, true, 443, true}));
    camera.webHttpsFlag = 0;  // no server on: HTTP stays enabled
    camera.webSha256Flag = 0;
    EXPECT_EQ(InitialWebPortSettings(camera), (WebPortSettings{true, 80, false, 443, false}));
}

// Each case expects the first refusal. A port text shorter than two characters counts as empty,
// even for a disabled server, and this is checked before the all-off check. Non-digits, zero,
// values above 65535, a sign or a leading space are refused. Ports are compared as numbers, so
// 8080 and 08080 clash even with HTTPS off. A new port also clashes with the camera's current
// port, which is its HTTPS port when its HTTP is off. Any value from 1 to 65535 is accepted.
TEST(WebPortsChecks, RefusalsInOrder) {
    ServerInfo httpOn{};
    httpOn.httpPort = 80;
    httpOn.webHttpFlag = 1;
    ServerInfo httpsOnly{};
    httpsOnly.httpPort = 8443;
    httpsOnly.webHttpsFlag = 1;
    // A default key means no refusal and converts to false.
    const TextKey none{};
    const struct {
        WebPortEntry entry;
        const ServerInfo& camera;
        TextKey key;
    } cases[] = {
        {{true, "8", true, "443"}, httpOn, MessageKey("EmptyPort")},
        {{false, "80", false, ""}, httpOn, MessageKey("EmptyPort")},  // length before all-off
        {{true, "ab", true, "443"}, httpOn, {"WebPortMultiCtrlDlg", "HttpPortError"}},
        {{true, "00", true, "443"}, httpOn, {"WebPortMultiCtrlDlg", "HttpPortError"}},
        {{true, "70000", true, "443"}, httpOn, {"WebPortMultiCtrlDlg", "HttpPortError"}},
        {{true, "-1", true, "443"}, httpOn, {"WebPortMultiCtrlDlg", "HttpPortError"}},
        {{true, " 81", true, "443"}, httpOn, {"WebPortMultiCtrlDlg", "HttpPortError"}},
        {{true, "80", true, "4430000"}, httpOn, {"WebPortMultiCtrlDlg", "HttpsPortError"}},
        {{false, "80", false, "443"}, httpOn, MessageKey("AllWebPortDisableError")},
        {{true, "8080", true, "8080"}, httpOn, MessageKey("NotDifferentWebPort")},
        {{true, "8080", false, "08080"}, httpOn, MessageKey("NotDifferentWebPort")},
        // HTTP off on the camera: its current port is its HTTPS port.
        {{true, "8443", true, "443"}, httpsOnly, MessageKey("NotDifferentWebPort")},
        {{true, "8443", true, "443"}, httpOn, none},
        {{true, "79", true, "443"}, httpOn, none},  // no lower bound beyond 1
        {{true, "65535", true, "01"}, httpOn, none},
    };
    for (const auto& c : cases) {
        WebPortSettings settings;
        EXPECT_EQ(CheckWebPortEntry(c.entry, c.camera, settings), c.key)
            << c.entry.httpPort << " / " << c.entry.httpsPort;
    }
    // Only on success are the parsed numbers and the fifth, SHA-256 switch written to the
    // settings.
    WebPortSettings settings;
    ASSERT_FALSE(CheckWebPortEntry({false, "8080", true, "8443", true}, httpOn, settings));
    EXPECT_EQ(settings, (WebPortSettings{false, 8080, true, 8443, true}));
}

TEST(WebPortsChecks, Credentials) {
    // The ID's characters come first, then an empty password, then the password's characters; an
    // empty ID is allowed.
    EXPECT_EQ(CheckWebPortCredentials("ad min", "pw"), MessageKey("WrongIdCharacter"));
    EXPECT_EQ(CheckWebPortCredentials("admin", ""), MessageKey("AuthKeyInvalid"));
    EXPECT_EQ(CheckWebPortCredentials("admin", "p w"), MessageKey("WrongPasswordCharacter"));
    EXPECT_FALSE(CheckWebPortCredentials("", "pw"));
}

TEST(WebPortsRecord, TheCameraIsReachedOnItsNewPort) {
    ServerInfo camera{};
    camera.httpPort = 80;
    camera.webHttpFlag = 1;
    // With HTTP on, the record's port becomes the new HTTP port and the HTTPS and SHA-256 flags
    // follow the settings.
    ApplyWebPortsToRecord({true, 8080, true, 8443, true}, camera);
    EXPECT_EQ(camera.httpPort, 8080);
    EXPECT_EQ(camera.webHttpsFlag, 1);
    EXPECT_EQ(camera.webSha256Flag, 1);
    // With HTTP off, the record's port becomes the HTTPS port, since that is where the camera
    // answers now.
    ApplyWebPortsToRecord({false, 8080, true, 8443, false}, camera);
    EXPECT_EQ(camera.httpPort, 8443);
    EXPECT_EQ(camera.webHttpFlag, 0);
    EXPECT_EQ(camera.webSha256Flag, 0);
}

}  // namespace
}  // namespace vistrel
