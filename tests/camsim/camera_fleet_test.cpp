// The fleet file's web keys: defaults, what each may be, and the page faults
// a camera carries.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "camera_fleet.h"

namespace vistrel::camsim {
namespace {

std::optional<SimCamera> ParseOne(const std::string& fields, std::string& error) {
    const auto fleet =
        ParseFleetJson(R"({"cameras": [{"mac": "0A1B2C000001")" + fields + "}]}", error);
    if (!fleet) {
        return std::nullopt;
    }
    return fleet->cameras.at(0);
}

TEST(FleetFile, WebKeysAndTheirDefaults) {
    const struct {
        const char* fields;
        uint16_t httpPort;
        uint16_t httpsPort;
        uint16_t sha256;
    } cases[] = {
        {"", 80, 443, 0},
        // With plain HTTP off, the camera is reached on its HTTPS port.
        {R"(, "httpPort": 8443, "webHttpFlag": 0, "webHttpsFlag": 1)", 8443, 8443, 0},
        {R"(, "httpPort": 8080, "webHttpFlag": 1, "webHttpsFlag": 1, "httpsPort": 9443,
             "webSha256Flag": 1)",
         8080, 9443, 1},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto camera = ParseOne(c.fields, error);
        ASSERT_TRUE(camera) << c.fields << error;
        EXPECT_EQ(camera->info.httpPort, c.httpPort) << c.fields;
        EXPECT_EQ(camera->httpsPort, c.httpsPort) << c.fields;
        EXPECT_EQ(camera->info.webSha256Flag, c.sha256) << c.fields;
        EXPECT_EQ(camera->saved.webSha256Flag, c.sha256) << c.fields;
        EXPECT_FALSE(camera->web.down || camera->web.passwordRedirect ||
                     camera->web.passwordAnswer204 || !camera->web.pageFaults.empty())
            << c.fields;
    }
}

TEST(FleetFile, SwitchesAndPageFaults) {
    std::string error;
    const auto camera = ParseOne(R"(, "webDown": true, "passwordRedirect": true,
        "passwordAnswer204": true, "pageFaults": {
            "/cgi-bin/admin/nsssetappports.cgi": {"status": 500, "delayMs": 20},
            "/goform/admin/NssChangeRootPassword": {"dropAfterRequest": true},
            "/admin/aindex.asp": {"raw": "HTTP/1.1 404 Not Found\r\n\r\n", "chunked": true,
                                  "noLengthKeepOpen": true, "tlsRecordBytes": 7}})",
                                 error);
    ASSERT_TRUE(camera) << error;
    EXPECT_TRUE(camera->web.down);
    EXPECT_TRUE(camera->web.passwordRedirect);
    EXPECT_TRUE(camera->web.passwordAnswer204);
    const auto& faults = camera->web.pageFaults;
    ASSERT_EQ(faults.size(), 3u);
    const CamWebFault& ports = faults.at("/cgi-bin/admin/nsssetappports.cgi");
    EXPECT_EQ(ports.status, 500);
    EXPECT_EQ(ports.delayMs, 20);
    EXPECT_FALSE(ports.dropAfterRequest);
    EXPECT_TRUE(faults.at("/goform/admin/NssChangeRootPassword").dropAfterRequest);
    const CamWebFault& index = faults.at("/admin/aindex.asp");
    EXPECT_EQ(index.raw, "HTTP/1.1 404 Not Found\r\n\r\n");
    EXPECT_TRUE(index.chunked);
    EXPECT_TRUE(index.noLengthKeepOpen);
    EXPECT_EQ(index.tlsRecordBytes, 7u);
    EXPECT_EQ(index.status, 0);
}

TEST(FleetFile, RefusesBadWebKeys) {
    const struct {
        const char* fields;
        const char* error;
    } cases[] = {
        {R"(, "httpsPort": 70000)", "\"httpsPort\" is a port"},
        {R"(, "httpPort": -1)", "\"httpPort\" is a port"},
        {R"(, "httpsPort": "443")", "\"httpsPort\" is a port"},
        {R"(, "pageFaults": ["/qvaccget.asp"])", "\"pageFaults\" maps"},
        {R"(, "pageFaults": {"qvaccget.asp": {"status": 500}})", "needs a path"},
        {R"(, "pageFaults": {"/qvaccget.asp": 500})", "needs a path"},
        {R"(, "pageFaults": {"/qvaccget.asp": {"stauts": 500}})", "unknown key \"stauts\""},
        {R"(, "pageFaults": {"/qvaccget.asp": {"status": 42}})", "\"status\" is 0 or"},
        {R"(, "pageFaults": {"/qvaccget.asp": {"delayMs": -1}})", "\"delayMs\" is from"},
        {R"(, "pageFaults": {"/qvaccget.asp": {"status": "500"}})", "number"},
        {R"(, "webDown": "yes")", "boolean"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseOne(c.fields, error)) << c.fields;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.fields << ": " << error;
    }
}

}  // namespace
}  // namespace vistrel::camsim
