// The port pages on a bare camera: the texts the extraction parses, the port
// ids a camera answers, and the settings pages that change its ports.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "port_pages.h"

namespace vistrel::camsim {
namespace {

// Builds a GET request whose target repeats path and query joined by '?', so every field of the
// request agrees with the others.
CamWebRequest Request(const std::string& path, const std::string& query) {
    CamWebRequest request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.target = path + "?" + query;
    return request;
}

// Each test camera carries model code Q7 and only the given ports; a port's id is its index in
// this vector, as the texts show: kGate placed first reads back as PORTID=0.
SimCamera CameraWith(std::vector<SimPort> ports) {
    SimCamera camera;
    camera.config.modelCode = "Q7";
    camera.config.ports = std::move(ports);
    return camera;
}

// Fields in the order the expected texts below read them back: module id, name, audio installed,
// quality, image size, frame rate, OSD timestamp, motion enable, motion sensitivity, codec type,
// GOP, CBR, video format; e.g. kGate's leading 2 reads back as QVMODID=2 and its final 2 as
// VIDEO_FORMAT_CFG=2.
const SimPort kGate{2, "gate", 1, 5, 4, 15, 0, 1, -100, -1, 60, 4096, 2};
const SimPort kYard{0, "yard", 0, 3, 2, 30, 1, 0, 50, 1, 30, 2048, 0};

::testing::AssertionResult IsUnknownPage(const CamWebAnswer& answer) {
    // Compares every field with UnknownPageAnswer() and also requires no headers, so an answer
    // that only shares the status fails; the failure message prints status and body.
    const CamWebAnswer unknown = UnknownPageAnswer();
    if (answer.status == unknown.status && answer.reason == unknown.reason &&
        answer.contentType == unknown.contentType && answer.body == unknown.body &&
        answer.headers.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << answer.status << " " << answer.body;
}

// The text as the extraction reads it: tabs and blanks removed.
std::string Squeezed(std::string text) {
    // Blanks inside quoted names go too, so the expected texts hold no blanks at all.
    std::erase_if(text, [](char c) { return c == '\t' || c == ' '; });
    return text;
}

TEST(PortPages, PortSettingsAsTheExtractionReadsThem) {
    // Only two ports are configured, so port id 1 reads kYard and port id 3 reads an all-zero port
    // with an empty name.
    SimCamera camera = CameraWith({kGate, kYard});
    const struct {
        const char* portId;
        const char* text;
        const char* videoFormat;
    } cases[] = {
        {"0",
         "QVMODID=2;\r\nPORTID=0;\r\nCAMNAME=\"gate\";\r\nAUDIOINSTALLED=1;\r\nQUALITY=5;\r\n"
         "IMGSIZE=4;\r\nFRAMERATE=15;\r\nOSDTIMESTAMP=0;\r\nMDENABLE=1;\r\nMDSENS=-100;\r\n"
         "CODECTYPE=-1;\r\nGOPVALUE=60;\r\nCBRVALUE=4096;\r\n",
         "VIDEO_FORMAT_CFG=2;\r\n"},
        {"1",
         "QVMODID=0;\r\nPORTID=1;\r\nCAMNAME=\"yard\";\r\nAUDIOINSTALLED=0;\r\nQUALITY=3;\r\n"
         "IMGSIZE=2;\r\nFRAMERATE=30;\r\nOSDTIMESTAMP=1;\r\nMDENABLE=0;\r\nMDSENS=50;\r\n"
         "CODECTYPE=1;\r\nGOPVALUE=30;\r\nCBRVALUE=2048;\r\n",
         "VIDEO_FORMAT_CFG=0;\r\n"},
        // Every port id up to 3 is answered, as multi-port firmware does.
        {"3",
         "QVMODID=0;\r\nPORTID=3;\r\nCAMNAME=\"\";\r\nAUDIOINSTALLED=0;\r\nQUALITY=0;\r\n"
         "IMGSIZE=0;\r\nFRAMERATE=0;\r\nOSDTIMESTAMP=0;\r\nMDENABLE=0;\r\nMDSENS=0;\r\n"
         "CODECTYPE=0;\r\nGOPVALUE=0;\r\nCBRVALUE=0;\r\n",
         "VIDEO_FORMAT_CFG=0;\r\n"},
    };
    for (const auto& c : cases) {
        // QvModId=0 is sent in every case, yet each answer reports the port's own module id, e.g.
        // QVMODID=2 for port 0; only PortId selects the port.
        const std::string query = std::string("QvModId=0&PortId=") + c.portId + "&QvCgiVer=0x0001";
        const CamWebAnswer answer = PortSettingsPage(Request(kPortSettingsPath, query), camera);
        EXPECT_EQ(answer.status, 200) << query;
        EXPECT_EQ(answer.contentType, "text/plain");
        // Comparing after squeezing leaves the spacing free while keys, values, quoting and CRLF
        // line ends stay fixed.
        EXPECT_EQ(Squeezed(answer.body), c.text) << query;
        // The layout makes the client drop tabs and blanks to read it.
        EXPECT_NE(answer.body.find('\t'), std::string::npos);
        EXPECT_NE(answer.body.find("= "), std::string::npos);
        // The video format page answers the same query with the port's format line alone, compared
        // unsqueezed.
        EXPECT_EQ(VideoFormatPage(Request(kVideoFormatPath, query), camera).body, c.videoFormat)
            << query;
    }
}

TEST(PortPages, APortIdBeyondThreeIsAnUnknownPage) {
    // A port id above 3, a negative, a non-number, an empty value, a missing PortId and a broken
    // percent escape must each give exactly the unknown page from both pages.
    SimCamera camera = CameraWith({kGate});
    for (const char* query : {"QvModId=0&PortId=4&QvCgiVer=0x0001", "PortId=-1", "PortId=x",
                              "PortId=", "QvModId=0&QvCgiVer=0x0001", "PortId=%zz"}) {
        EXPECT_TRUE(IsUnknownPage(PortSettingsPage(Request(kPortSettingsPath, query), camera)))
            << query;
        EXPECT_TRUE(IsUnknownPage(VideoFormatPage(Request(kVideoFormatPath, query), camera)))
            << query;
    }
}

TEST(PortPages, SettingsPagesChangeTheAddressedPortOnly) {
    // Stands for a port that exists only because a later port was addressed.
    const SimPort blank{};
    SimPort yardQuality7 = kYard;
    yardQuality7.quality = 7;
    // Starts from a default SimPort and takes its module id from QvModId=1 plus the two settings
    // that the query sends.
    SimPort port2;
    port2.moduleId = 1;
    port2.quality = 4;
    port2.mdSens = -100;
    SimPort yardVideo = kYard;
    yardVideo.osdTimeStamp = 0;
    yardVideo.codecType = 3;
    yardVideo.videoFormat = 2;
    SimPort yardOsd = kYard;
    yardOsd.osdTimeStamp = 0;
    // With CodecType1 the video settings go to port 1, which the camera must create; VideoFormat
    // lands on that same port, not on port 0.
    SimPort port1Video;
    port1Video.codecType = 0;
    port1Video.videoFormat = 1;
    const struct {
        CamWebAnswer (*page)(const CamWebRequest&, SimCamera&);
        const char* query;
        int status;
        std::vector<SimPort> after;  // the camera starts with kYard alone
    } cases[] = {
        {PortSettingsCgi, "QvModId=0&PortId=0&Quality=7&QvCgiVer=0x0001", 200, {yardQuality7}},
        {PortSettingsCgi,
         "QvModId=0&PortId=0&AudioInstalled=1&CbrValue=4096&FrameRate=15&GopValue=60&ImgSize=4&"
         "MdEnable=1&MdSens=-100&Quality=5&QvCgiVer=0x0001",
         200,
         {SimPort{0, "yard", 1, 5, 4, 15, 1, 1, -100, 1, 60, 4096, 0}}},
        // A port beyond the camera's is added, those between it empty.
        {PortSettingsCgi,
         "QvModId=1&PortId=2&Quality=4&MdSens=-100&QvCgiVer=0x0001",
         200,
         {kYard, blank, port2}},
        {VideoSettingsCgi,
         "QvModId=0&OsdTimeStamp=0&CodecType0=3&VideoFormat=2&QvCgiVer=0x0001",
         200,
         {yardVideo}},
        {VideoSettingsCgi, "QvModId=0&OsdTimeStamp=0&QvCgiVer=0x0001", 200, {yardOsd}},
        {VideoSettingsCgi,
         "QvModId=0&CodecType1=0&VideoFormat=1&QvCgiVer=0x0001",
         200,
         {kYard, port1Video}},
        // Refused whole: nothing changes.
        {PortSettingsCgi, "QvModId=0&PortId=0&Quality=7&FrameRate=x&QvCgiVer=0x0001", 400, {kYard}},
        {PortSettingsCgi, "QvModId=0&PortId=0&Quality=7", 400, {kYard}},
        {PortSettingsCgi, "QvModId=0&Quality=7&QvCgiVer=0x0001", 400, {kYard}},
        {PortSettingsCgi, "QvModId=0&PortId=4&Quality=7&QvCgiVer=0x0001", 400, {kYard}},
        {PortSettingsCgi, "QvModId=0&PortId=0&Quality=99999999999&QvCgiVer=0x0001", 400, {kYard}},
        {VideoSettingsCgi, "QvModId=0&OsdTimeStamp=0&CodecType4=1&QvCgiVer=0x0001", 400, {kYard}},
        {VideoSettingsCgi, "QvModId=0&OsdTimeStamp=0&CodecType0=+1&QvCgiVer=0x0001", 400, {kYard}},
        {VideoSettingsCgi, "QvModId=0&CodecType0=1&CodecType1=1&QvCgiVer=0x0001", 400, {kYard}},
        {VideoSettingsCgi,
         "QvModId=0&OsdTimeStamp=0&VideoFormat=1.5&QvCgiVer=0x0001",
         400,
         {kYard}},
        {VideoSettingsCgi, "QvModId=0&OsdTimeStamp=0&CodecType0=1", 400, {kYard}},
    };
    // Each case starts from a fresh camera holding kYard alone, so no case's change leaks into the
    // next.
    for (const auto& c : cases) {
        SimCamera camera = CameraWith({kYard});
        // The page function is called directly rather than routed by its path.
        const CamWebAnswer answer = c.page(Request("/cgi", c.query), camera);
        EXPECT_EQ(answer.status, c.status) << c.query;
        if (c.status == 200) {
            EXPECT_EQ(answer.body, "OK\r\n") << c.query;
        }
        // Comparing the whole port vector checks both that only the addressed port changed and
        // that a refused request, e.g. FrameRate=x beside a valid Quality=7, left even its valid
        // part unapplied.
        EXPECT_EQ(camera.config.ports, c.after) << c.query;
    }
}

// The requests an apply builds from an extracted port, sent to a camera
// without ports, give back what the extraction read.
TEST(PortPages, SettingsSentAsAnApplySendsThemReadBackAsSent) {
    // The second source differs from kYard in every field the queries send, while module id is 0
    // in both.
    for (const SimPort& source : {kYard, SimPort{0, "", 1, 5, 4, 15, 0, 1, -100, 2, 60, 4096, 2}}) {
        SimCamera camera = CameraWith({});
        const auto n = [](int value) { return std::to_string(value); };
        // The video query carries what PortSettingsCgi does not: OSD timestamp, codec type for
        // port 0 and video format.
        const std::string video = "QvModId=0&OsdTimeStamp=" + n(source.osdTimeStamp) +
                                  "&CodecType0=" + n(source.codecType) +
                                  "&VideoFormat=" + n(source.videoFormat) + "&QvCgiVer=0x0001";
        // The settings query sends the remaining fields for port 0; together the two queries cover
        // every field but the name.
        const std::string settings =
            "QvModId=0&PortId=0&AudioInstalled=" + n(source.audioInstalled) +
            "&CbrValue=" + n(source.cbrValue) + "&FrameRate=" + n(source.frameRate) +
            "&GopValue=" + n(source.gopValue) + "&ImgSize=" + n(source.imgSize) +
            "&MdEnable=" + n(source.mdEnable) + "&MdSens=" + n(source.mdSens) +
            "&Quality=" + n(source.quality) + "&QvCgiVer=0x0001";
        ASSERT_EQ(VideoSettingsCgi(Request(kVideoSettingsCgiPath, video), camera).status, 200);
        ASSERT_EQ(PortSettingsCgi(Request(kPortSettingsCgiPath, settings), camera).status, 200);
        SimPort expected = source;
        expected.name.clear();  // no page sends the name
        // Both queries address port 0 of a camera with no ports, so exactly one port must exist
        // afterwards.
        ASSERT_EQ(camera.config.ports.size(), 1u);
        EXPECT_EQ(camera.config.ports[0], expected);
    }
}

}  // namespace
}  // namespace vistrel::camsim
