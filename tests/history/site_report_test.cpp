// The site report: Python's HTML parser reads the page back (every camera
// row, texts shown as text however they look, nothing active or fetched),
// and the CSV form quotes what needs it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "history/site_report.h"
#include "program_run.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

// Builds a minimal 'K' camera row. The MAC goes into deviceKey from offset 2, so `last` becomes
// the MAC's final byte: 1 gives "0A1B2C000001". The firmware text and HTTP port 80 are always set,
// which appears as "HTTP 80" unless a caller changes the web fields afterwards.
DeviceRow Camera(uint8_t last, const char* ip, const char* name, const char* model = "CAM-K") {
    DeviceRow row;
    row.packet.hdr.kind = 'K';
    ServerInfo& info = row.packet.info;
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x00, 0x00, last};
    std::copy(mac, mac + 6, info.deviceKey + 2);
    inet_pton(AF_INET, ip, &info.ipAddress);
    SetFieldText(info.model, model);
    SetFieldText(info.serverName, name);
    SetFieldText(info.version, "V5.01.0");
    info.httpPort = 80;
    return row;
}

HistoryEntry Change(const char* mac, const char* time, std::vector<ValueChange> changes,
                    const char* result, const char* detail = "") {
    return {time,        "set-network",      mac,    "CAM-K", "", "10.20.0.5",
            "10.20.0.6", std::move(changes), result, detail};
}

// The three cameras carry hostile text: markup in a name, an ampersand in a model, and a byte that
// is not UTF-8 next to double quotes. The third camera is switched to HTTPS and given an IPv6
// address. The second is marked AuthFailed and has no history. One history entry names a MAC that
// no camera has, so the report must drop it.
SiteReport Report() {
    SiteReport report;
    report.cameras = {Camera(1, "10.20.0.5", "<script>alert('x')</script>", "CAM&K"),
                      Camera(2, "10.20.0.7", "caf\xE9 \"north\""),  // not UTF-8
                      Camera(3, "10.20.0.9", "gate")};
    ServerInfo& secure = report.cameras[2].packet.info;
    secure.webMode = 4;
    secure.httpPort = 443;
    secure.webHttpsFlag = 1;
    SetFieldText(secure.ipv6Address, "fe80::3/64");
    SetRowStatus(report.cameras[1].packet.info, RowStatus::AuthFailed);
    report.history = {
        Change("0A1B2C000001", "2025-03-04T10:15:02.123+01:00",
               {{"ip", "10.20.0.4", "10.20.0.5"}, {"password", "", "", true}}, "ok",
               "</td></tr></table><img src=x>"),
        Change("0A1B2C0000FF", "2025-03-04T10:16:00.000+01:00", {}, "ok"),  // not in the report
        Change("0A1B2C000003", "2025-03-04T10:17:00.000+01:00", {{"httpPort", "80", "443"}},
               "failed", "no answer"),
        Change("0A1B2C000001", "2025-03-04T11:00:00.000+01:00", {}, "upgraded"),
    };
    report.station = "station <1>";
    report.made = "2025-03-04 12:00";
    return report;
}

// Writes the page to a temp file named after the process id, runs the Python checker on it, and
// deletes the file. The checker's stdout is parsed without exceptions, so output that is not JSON
// comes back as a discarded value. The calling test asserts against that.
nlohmann::json CheckHtml(const std::string& html) {
    const fs::path file =
        fs::temp_directory_path() / ("vistrel-report-" + std::to_string(::getpid()) + ".html");
    std::ofstream(file, std::ios::binary) << html;
    const auto run = test::RunProgram("python3 " + std::string(VISTREL_SOURCE_DIR) +
                                      "/tests/support/html_check.py " + file.string());
    fs::remove(file);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
}

TEST(SiteReport, HtmlParsesWithEveryCameraAndItsChangesAsText) {
    const SiteReport report = Report();
    const auto page = CheckHtml(SiteReportHtml(report));
    ASSERT_FALSE(page.is_discarded());
    EXPECT_EQ(page["errors"], nlohmann::json::array()) << page["errors"];
    EXPECT_EQ(page["title"], "Site report, station <1>, 2025-03-04 12:00");
    EXPECT_EQ(page["station"], "station <1>");
    EXPECT_EQ(page["date"], "2025-03-04 12:00");

    const auto& cameras = page["cameras"];
    ASSERT_EQ(cameras.size(), 3u);
    // The columns are model, MAC, name, IPv4, IPv6, IP type, web ports, firmware and status. The
    // checker returns each one as the parser read it, so markup comes back as literal text.
    EXPECT_EQ(cameras[0],
              nlohmann::json({"CAM&K", "0A1B2C000001", "<script>alert('x')</script>", "10.20.0.5",
                              "", "static", "HTTP 80", "V5.01.0", "Found"}));
    // The lone byte \xE9 is replaced by the three-byte replacement sequence, while the quotes come
    // back unchanged.
    EXPECT_EQ(cameras[1][2], "caf\xEF\xBF\xBD \"north\"");
    EXPECT_EQ(cameras[1][8], "AuthFailed");
    EXPECT_EQ(cameras[2][4], "fe80::3/64");
    EXPECT_EQ(cameras[2][6], "HTTPS 443");
    EXPECT_EQ(page["cameraMacs"], nlohmann::json({"0A1B2C000001", "0A1B2C000002", "0A1B2C000003"}));

    const auto& changes = page["changes"];
    // The changes are keyed by MAC. The second camera has no entries, and the entry for the
    // unlisted MAC ...FF must not appear.
    EXPECT_EQ(changes.size(), 2u) << changes;  // none for the second, none for unlisted ones
    // Times lose their milliseconds and zone offset, and the 'T' becomes a space. Entries keep the
    // order they have in the history. An entry with no value changes gives an empty changes cell.
    EXPECT_EQ(changes["0A1B2C000001"],
              nlohmann::json({{"2025-03-04 10:15:02", "set-network", "10.20.0.5 → 10.20.0.6",
                               "ip: 10.20.0.4 → 10.20.0.5; password: changed", "ok",
                               "</td></tr></table><img src=x>"},
                              {"2025-03-04 11:00:00", "set-network", "10.20.0.5 → 10.20.0.6", "",
                               "upgraded", ""}}));
    EXPECT_EQ(changes["0A1B2C000003"][0][4], "failed");
}

// Each invalid byte becomes one replacement sequence. The overlong pair gives two, the surrogate's
// three bytes give three, and the cut-short pair gives two. Valid multi-byte text passes through.
// Tab and newline are kept, but the control byte \x07 is replaced.
TEST(SiteReport, HtmlTextLeavesNoMarkupAndNoBadBytes) {
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"<b>&amp;\"'", "&lt;b&gt;&amp;amp;&quot;&#39;"},
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\xB7"},
        {"a\xE9z", "a\xEF\xBF\xBDz"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE2\x86", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
        {"tab\tline\nbell\x07", "tab\tline\nbell\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlText(c.text), c.html) << c.text;
    }
}

// CSV lines end in CRLF and the arrow is written as "->". A camera's changes are joined by a bare
// "\n", which forces quoting. The name containing quotes is quoted with each quote doubled, and
// its \xE9 byte is kept as is. Markup and '&' are written unquoted because they hold no comma,
// quote or newline.
TEST(SiteReport, CsvHasALinePerCameraWithItsChanges) {
    const std::string csv = SiteReportCsv(Report());
    EXPECT_EQ(csv,
              "model,mac,name,ipv4,ipv6,ipType,webPorts,firmware,status,changes\r\n"
              "CAM&K,0A1B2C000001,<script>alert('x')</script>,10.20.0.5,,static,HTTP 80,V5.01.0,"
              "Found,\"2025-03-04 10:15:02 set-network ok: ip: 10.20.0.4 -> 10.20.0.5; password: "
              "changed\n2025-03-04 11:00:00 set-network upgraded\"\r\n"
              "CAM-K,0A1B2C000002,\"caf\xE9 \"\"north\"\"\",10.20.0.7,,static,HTTP 80,V5.01.0,"
              "AuthFailed,\r\n"
              "CAM-K,0A1B2C000003,gate,10.20.0.9,fe80::3/64,static,HTTPS 443,V5.01.0,Found,"
              "2025-03-04 10:17:00 set-network failed: httpPort: 80 -> 443\r\n");
}

TEST(SiteReport, WritesTheFileOrSaysWhyItCannot) {
    const fs::path folder =
        fs::temp_directory_path() / ("vistrel-report-file-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "site.html";
    std::string error;
    ASSERT_TRUE(WriteSiteReportHtml(Report(), file, error)) << error;
    // The file on disk must be exactly as long as the string SiteReportHtml returns.
    EXPECT_EQ(fs::file_size(file), SiteReportHtml(Report()).size());
    // The "missing" folder is never created, so this write must fail and fill `error`.
    EXPECT_FALSE(WriteSiteReportCsv(Report(), folder / "missing" / "site.csv", error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vistrel
