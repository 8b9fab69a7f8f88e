// The fleet file's configuration keys: what a camera has without them, what
// each sets, and how a wrong one is explained.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "camera_config.h"
#include "camera_fleet.h"

namespace vistrel::camsim {
namespace {

// Wraps camera objects, joined by commas, in the fleet file's outer object, so that each test
// writes only the cameras. ParseFleetJson fills error when the parse fails.
std::optional<Fleet> ParseCameras(const std::string& cameras, std::string& error) {
    return ParseFleetJson(R"({"cameras": [)" + cameras + "]}", error);
}

// With only a MAC, model and name given, the model fixes a two-character code: one model gives one
// code, and different models give different codes. The camera gets one working port named after
// the server, a binary control file of 200 to 2048 bytes that differs by MAC, a non-empty IP
// filter file, no upload fault and a working filter restart.
TEST(ConfigKeys, DefaultsFollowTheModelAndTheMac) {
    std::string error;
    const auto fleet = ParseCameras(R"({"mac": "0A1B2C000001", "model": "NV-K300", "name": "yard"},
        {"mac": "0A1B2C000002", "model": "NV-K300", "name": "a-server-name-longer-than-the-47-bytes-of-a-port-name"},
        {"mac": "0A1B2C000003", "model": "NV-K400"})",
                                    error);
    ASSERT_TRUE(fleet) << error;
    // Index order follows the JSON list. The third camera has no name and a different model.
    const ConfigState& first = fleet->cameras[0].config;
    const ConfigState& second = fleet->cameras[1].config;
    const ConfigState& other = fleet->cameras[2].config;

    EXPECT_TRUE(IsModelCode(first.modelCode)) << first.modelCode;
    EXPECT_EQ(first.modelCode, second.modelCode) << "one model, one code";
    EXPECT_NE(first.modelCode, other.modelCode);

    ASSERT_EQ(first.ports.size(), 1u);
    EXPECT_EQ(first.ports[0].name, "yard");
    EXPECT_GT(first.ports[0].frameRate, 0) << "a default port has working settings";
    // The 53-character server name is cut to its first 47 bytes for the port name.
    EXPECT_EQ(second.ports.at(0).name, "a-server-name-longer-than-the-47-bytes-of-a-por");

    // The control file path is spelled out here to fix its format, with the model code between the
    // fixed prefix and ".bin".
    const std::string controlPath = "/opt/nss/etc/QvConf/QvCamCtlConf" + first.modelCode + ".bin";
    ASSERT_EQ(first.files.count(controlPath), 1u);
    ASSERT_EQ(second.files.count(controlPath), 1u);
    const std::string& control = first.files.at(controlPath);
    EXPECT_GE(control.size(), 200u);
    EXPECT_LE(control.size(), 2048u) << "the client takes at most 2048 bytes";
    // Both cameras share a model code and so a path, which leaves the MAC as the only thing that
    // can make the bytes differ.
    EXPECT_NE(control, second.files.at(controlPath)) << "another MAC, other bytes";
    EXPECT_NE(control.find('\0'), std::string::npos) << "binary, NUL bytes included";
    EXPECT_FALSE(first.files.at("/etc/sysconfig/syipfilter.conf").empty());

    EXPECT_EQ(first.uploadFault, UploadFault::kNone);
    EXPECT_FALSE(first.ipFilterRestartFails);

    // Quick fleets have the same defaults.
    const auto quick = MakeQuickFleet(3, "10.41.0.0/24", error);
    ASSERT_TRUE(quick) << error;
    for (const SimCamera& camera : quick->cameras) {
        // ControlFilePath is used here, so the quick fleet and the helper must agree on the path.
        EXPECT_EQ(camera.config.ports.at(0).name, FieldText(camera.info.serverName));
        EXPECT_EQ(camera.config.files.count(ControlFilePath(camera.config.modelCode)), 1u);
    }
}

TEST(ConfigKeys, KeysSetPortsFilesAndFaults) {
    std::string error;
    const auto fleet = ParseCameras(R"({"mac": "0A1B2C000001", "modelCode": "Q7",
        "ports": [{"name": "gate", "moduleId": 2, "audioInstalled": 1, "quality": 5, "imgSize": 4,
                   "frameRate": 15, "osdTimeStamp": 0, "mdEnable": 1, "mdSens": -100,
                   "codecType": -1, "gopValue": 60, "cbrValue": 4096, "videoFormat": 2},
                  {}],
        "files": {"/a.bin": "x\u0000y"}, "uploadFault": "wrongSize",
        "ipFilterRestartFails": true,
        "pageFaults": {"/cgi-bin/admin/qvcamctlapply.cgi": {"missing": true}}})",
                                    error);
    ASSERT_TRUE(fleet) << error;
    const ConfigState& config = fleet->cameras[0].config;
    EXPECT_EQ(config.modelCode, "Q7");
    ASSERT_EQ(config.ports.size(), 2u);
    // Values are listed in the same order as the port's JSON keys above, so equality shows each
    // key landed in its own member.
    const SimPort gate{2, "gate", 1, 5, 4, 15, 0, 1, -100, -1, 60, 4096, 2};
    EXPECT_EQ(config.ports[0], gate);
    // A port given without settings has working ones, and no name.
    EXPECT_EQ(config.ports[1], DefaultPort(""));
    // Files replace the defaults whole.
    EXPECT_EQ(config.files,
              (std::map<std::string, std::string>{{"/a.bin", std::string("x\0y", 3)}}));
    EXPECT_EQ(config.uploadFault, UploadFault::kWrongSize);
    EXPECT_TRUE(config.ipFilterRestartFails);
    EXPECT_TRUE(fleet->cameras[0].web.pageFaults.at("/cgi-bin/admin/qvcamctlapply.cgi").missing);

    // The three upload-fault spellings not used above each map to their enum value.
    for (const auto& [text, fault] : {std::pair{"openFailed", UploadFault::kOpenFailed},
                                      std::pair{"writeFailed", UploadFault::kWriteFailed},
                                      std::pair{"noSizeKey", UploadFault::kNoSizeKey}}) {
        const auto one = ParseCameras(
            R"({"mac": "0A1B2C000001", "uploadFault": ")" + std::string(text) + R"("})", error);
        ASSERT_TRUE(one) << error;
        EXPECT_EQ(one->cameras[0].config.uploadFault, fault) << text;
    }
    // An explicit empty list stays empty and is not replaced by a default port.
    const auto noPorts = ParseCameras(R"({"mac": "0A1B2C000001", "ports": []})", error);
    ASSERT_TRUE(noPorts) << error;
    EXPECT_TRUE(noPorts->cameras[0].config.ports.empty());
}

// The second camera carries the bad key, so each message starts with its index and MAC. It then
// names the key, what the key takes, and the value as written, with strings quoted and objects or
// arrays named by kind. The limits shown are: modelCode exactly two letters or digits, at most 4
// ports, names of at most 47 characters, mdSens from -100 to 100, codecType and quality from -1 to
// 65535, and moduleId from 0 to 255.
TEST(ConfigKeys, ErrorsNameTheKeyThePortOrFileAndWhy) {
    const struct {
        const char* fields;
        const char* why;
    } cases[] = {
        {R"("modelCode": "A")", R"("modelCode" takes two letters or digits such as "AB", not "A")"},
        {R"("modelCode": "A;")",
         R"("modelCode" takes two letters or digits such as "AB", not "A;")"},
        {R"("modelCode": "ABC")",
         R"("modelCode" takes two letters or digits such as "AB", not "ABC")"},
        {R"("modelCode": 12)", R"("modelCode" takes a text in quotes, not 12)"},
        {R"("ports": {"name": "gate"})",
         R"("ports" takes a list of at most 4 ports such as [{"name": "gate"}], not an object)"},
        {R"("ports": [{}, {}, {}, {}, {}])",
         R"("ports" takes a list of at most 4 ports such as [{"name": "gate"}], not an array)"},
        {R"("ports": [{}, "gate"])",
         R"(ports[1] takes an object such as {"name": "gate"}, not "gate")"},
        {R"("ports": [{"nmae": "gate"}])",
         R"(ports[0]: unknown key "nmae" (vistrel-camsim --help lists the keys))"},
        {R"("ports": [{"name": "012345678901234567890123456789012345678901234567"}])",
         R"(ports[0]: "name" has at most 47 characters, not 48)"},
        {R"("ports": [{"mdSens": -101}])",
         R"(ports[0]: "mdSens" takes a whole number from -100 to 100, not -101)"},
        {R"("ports": [{"codecType": -2}])",
         R"(ports[0]: "codecType" takes a whole number from -1 to 65535, not -2)"},
        {R"("ports": [{"quality": "5"}])",
         R"(ports[0]: "quality" takes a whole number from -1 to 65535, not "5")"},
        {R"("ports": [{"moduleId": -1}])",
         R"(ports[0]: "moduleId" takes a whole number from 0 to 255, not -1)"},
        {R"("files": ["/a"])",
         R"("files" takes an object that maps camera paths to their contents, such as )"
         R"({"/etc/sysconfig/syipfilter.conf": "ALLOW=0.0.0.0/0\n"}, not an array)"},
        {R"("files": {"etc/x": "y"})", R"(file "etc/x": the path starts with "/")"},
        {R"("files": {"/x": 5})", R"(file "/x" takes its contents as a text in quotes, not 5)"},
        {R"("uploadFault": "writeFail")",
         R"("uploadFault" takes "openFailed", "writeFailed", "wrongSize" or "noSizeKey", )"
         R"(not "writeFail")"},
        {R"("uploadFault": true)",
         R"("uploadFault" takes "openFailed", "writeFailed", "wrongSize" or "noSizeKey", )"
         R"(not true)"},
        {R"("ipFilterRestartFails": "yes")",
         R"("ipFilterRestartFails" takes true or false, not "yes")"},
        {R"("pageFaults": {"/asp-get/qvcamget.asp": {"missing": 1}})",
         R"(page fault "/asp-get/qvcamget.asp": "missing" takes true or false, not 1)"},
    };
    // The first camera is valid, so the message must point past it to cameras[1].
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCameras(
            R"({"mac": "0A1B2C000001"}, {"mac": "0A1B2C000002", )" + std::string(c.fields) + "}",
            error))
            << c.fields;
        EXPECT_EQ(error, "cameras[1] (0A1B2C000002): " + std::string(c.why)) << c.fields;
    }
}

// The demo shows a set extracted from one camera applied to another of its
// model, a failed transfer, and the extraction's TLS on a plain port.
TEST(ConfigKeys, DemoFleetHasTheCamerasTheConfigurationDemoNeeds) {
    std::string error;
    const auto fleet = ReadFleetFile(VISTREL_SOURCE_DIR "/data/demo-cameras.json", error);
    ASSERT_TRUE(fleet) << error;
    // Finds a camera by server name. On a miss it records a failure and returns the first camera,
    // so the checks that follow still get a real reference instead of dereferencing end().
    const auto named = [&](const char* name) -> const SimCamera& {
        const auto it = std::find_if(
            fleet->cameras.begin(), fleet->cameras.end(),
            [&](const SimCamera& camera) { return FieldText(camera.info.serverName) == name; });
        EXPECT_NE(it, fleet->cameras.end()) << name;
        return it == fleet->cameras.end() ? fleet->cameras.front() : *it;
    };
    const SimCamera& source = named("yard");
    const SimCamera& target = named("entrance");
    // Source and target share a model and code, so a set taken from one can be applied to the
    // other.
    EXPECT_EQ(FieldText(source.info.model), FieldText(target.info.model));
    EXPECT_EQ(source.config.modelCode, target.config.modelCode);
    // Both must be wired, with a wirelessConfig of zero.
    EXPECT_FALSE(source.info.wirelessConfig != 0 || target.info.wirelessConfig != 0);
    // Different ports and control bytes make it visible whether the applied set actually changed
    // the target.
    EXPECT_NE(source.config.ports, target.config.ports);
    const std::string control = ControlFilePath(source.config.modelCode);
    ASSERT_EQ(source.config.files.count(control), 1u);
    ASSERT_EQ(target.config.files.count(control), 1u);
    EXPECT_NE(source.config.files.at(control), target.config.files.at(control));

    // Counts the cameras that match a predicate. It is generic so each lambda below can be passed
    // as written.
    const auto count = [&](auto predicate) {
        return std::count_if(fleet->cameras.begin(), fleet->cameras.end(), predicate);
    };
    // At least one camera of another model must have ports, which gives the demo a camera the
    // source's set does not fit.
    EXPECT_GE(count([&](const SimCamera& camera) {
                  return FieldText(camera.info.model) != FieldText(source.info.model) &&
                         !camera.config.ports.empty();
              }),
              1);
    // Exactly one camera fails its upload with a write error, so the failed transfer in the demo
    // is unambiguous.
    EXPECT_EQ(count([](const SimCamera& camera) {
                  return camera.config.uploadFault == UploadFault::kWriteFailed;
              }),
              1);
    // Web modes 2, 4 and 8 are the ones counted as secure here. The camera must also have HTTP on
    // and a non-zero HTTPS flag.
    EXPECT_GE(count([](const SimCamera& camera) {
                  const ServerInfo& info = camera.info;
                  const bool secure = info.webMode == 2 || info.webMode == 4 || info.webMode == 8;
                  return secure && info.webHttpFlag == 1 && info.webHttpsFlag != 0;
              }),
              1);
}

}  // namespace
}  // namespace vistrel::camsim
