// What the backup reads from camera pages, the restore's requests, and the
// custom request's checks.
#include <gtest/gtest.h>

#include <string>

#include "config/camera_pages.h"
#include "config/config_apply.h"
#include "config/custom_cgi.h"

namespace vistrel {
namespace {

// Some lines start with tabs, QUALITY has a blank after '=', CAMNAME is quoted with a blank
// inside, and MDSENS is negative.
constexpr const char* kPortPage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
    "QVMODID=1;\r\n\t\tPORTID=2;\r\nCAMNAME=\"Back Door\";\r\nAUDIOINSTALLED=1;\r\n"
    "QUALITY= 80;\r\n\tIMGSIZE=3;\r\nFRAMERATE=25;\r\nOSDTIMESTAMP=1;\r\nMDENABLE=0;\r\n"
    "MDSENS=-100;\r\nCODECTYPE=2;\r\nGOPVALUE=30;\r\nCBRVALUE=4000;\r\n";

TEST(PortSettingsPage, ReadsEveryFieldBlanksAndDoubleTabsRemoved) {
    const auto module = ParsePortSettingsPage(kPortPage);
    ASSERT_TRUE(module);
    // The blank in "Back Door" is removed and " 80" reads as 80. -100 is kept, and the last field
    // reads 0 because no key on the page sets it.
    EXPECT_EQ(*module, (CamModuleInfo{1, 2, "BackDoor", 1, 80, 3, 25, 1, 0, -100, 2, 30, 4000, 0}));
}

TEST(PortSettingsPage, ErrorPagesAndBadNumbersAreNotSettings) {
    const std::string page = kPortPage;
    struct Case {
        const char* what;
        std::string answer;
        bool read;
    };
    // A 500 answer is not read, and QVMODID is required. Every number must fit its field and hold
    // only digits. Other missing keys read as 0, and the last value may end without ';'.
    const Case cases[] = {
        {"500 page", "HTTP/1.1 500 Internal Server Error\r\n\r\n<html>error</html>", false},
        {"no module id", "HTTP/1.1 200 OK\r\n\r\nPORTID=0;CAMNAME=\"x\";", false},
        {"number out of range", "QVMODID=0;QUALITY=99999999999;", false},
        {"letters in a number", "QVMODID=0;FRAMERATE=2x;", false},
        {"missing keys read as 0", "QVMODID=7;", true},
        {"last value without ';'", "QVMODID=7;CBRVALUE=12", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePortSettingsPage(c.answer).has_value(), c.read) << c.what;
    }
    EXPECT_EQ(ParsePortSettingsPage("QVMODID=7;CBRVALUE=12")->cbrValue, 12);
    const std::string longName = "QVMODID=0;CAMNAME=\"" + std::string(80, 'n') + "\";";
    // An 80-character name is cut to 47 characters.
    EXPECT_EQ(ParsePortSettingsPage(longName)->cameraName, std::string(47, 'n'));
}

TEST(ServerPages, VideoFormatAndModelCode) {
    // A blank after '=' is allowed and a missing key reads 0, but letters give no value.
    EXPECT_EQ(ParseVideoFormatPage("HTTP/1.1 200 OK\r\n\r\nVIDEO_FORMAT_CFG= 3;\r\n"), 3);
    EXPECT_EQ(ParseVideoFormatPage("HTTP/1.1 200 OK\r\n\r\n"), 0);
    EXPECT_FALSE(ParseVideoFormatPage("VIDEO_FORMAT_CFG=x;"));
    // Characters 19 and 20 once the blanks are gone.
    EXPECT_EQ(ParseModelCode("SYF_STR1=\"KD2010 AABBCCDD-1234Q7XYZ\";"), "Q7");
    EXPECT_FALSE(ParseModelCode("SYF_STR1=\"short\";"));
    // A '/' at the code's position is refused. A different key such as SYF_STR2 is not read at
    // all.
    EXPECT_FALSE(ParseModelCode("SYF_STR1=\"KD2010AABBCCDD-1234/XYZ\";"));
    EXPECT_FALSE(ParseModelCode("SYF_STR2=\"KD2010AABBCCDD12345Q7XYZ\";"));
}

TEST(FirmwareRules, VersionFlagAndFileCgi) {
    const struct {
        const char* version;
        bool savesSettings;
        bool plainFileCgi;
    } cases[] = {
        {"4.27", true, false},        {"4.3", true, false},     {"4.26", false, false},
        {"3.99", false, false},       {"4.20.1", false, false}, {"5.0", false, false},
        {"4.27ds", true, true},       {"4.26ds", false, false}, {"4.26rg", false, true},
        {"4.31ds", true, false},      {"ds4.28", true, false},  {"4.28-ds-rg", true, true},
        {"4.26-ds-rg", false, false}, {"", false, false},
    };
    // The two answers are separate. 4.26rg uses the plain file CGI without saving settings, while
    // 4.31ds saves settings without it.
    for (const auto& c : cases) {
        EXPECT_EQ(HasExtractionVersion(c.version), c.savesSettings) << c.version;
        EXPECT_EQ(UsesPlainFileCgi(c.version), c.plainFileCgi) << c.version;
    }
}

// Only a "HTTP/1.1 200 OK" status line counts. A body reading "Can't open file" is kCannotOpen. An
// answer that did not arrive whole, or whose body or headers run past 2048 bytes, is kBroken; a
// 2048-byte body still passes.
TEST(FileDownload, JudgedAsTheCameraAnswered) {
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
    using R = FileDownload::Result;
    const struct {
        const char* what;
        std::string answer;
        bool whole;
        R result;
    } cases[] = {
        {"exact", headers + "ab\0c", true, R::kOk},
        {"broken off", headers + "ab", false, R::kBroken},
        {"no 200 OK", "HTTP/1.1 404 Not Found\r\n\r\n", true, R::kNoOk},
        {"200 OK at the start", "200 OK\r\n\r\nabcd", true, R::kNoOk},
        {"no such file", "HTTP/1.1 200 OK\r\n\r\nCan't open file /x", true, R::kCannotOpen},
        {"over 2048 bytes", headers + std::string(2049, 'x'), true, R::kBroken},
        {"2048 bytes", headers + std::string(2048, 'x'), true, R::kOk},
        {"headers over 2048", "HTTP/1.1 200 OK\r\nX: " + std::string(2100, 'h') + "\r\n\r\nab",
         true, R::kBroken},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeFileDownload(c.answer, c.whole).result, c.result) << c.what;
    }
    // The length-4 constructor keeps the NUL, and the body comes back with it, so the body is
    // handled as bytes rather than as a C string.
    EXPECT_EQ(JudgeFileDownload(headers + std::string("ab\0c", 4), true).bytes,
              std::string("ab\0c", 4));
}

TEST(RestoreRequests, SettingsPathsCarryTheFieldsTheirConditionsAllow) {
    // Fields with set values: each one the conditions allow appears in the path. The camera name
    // never does.
    CamModuleInfo module{3, 1, "x", 1, 80, 2, 25, 1, 1, -100, 2, 30, 4000, 5};
    EXPECT_EQ(VideoSettingsPath(module),
              "/cgi-bin/admin/qvvmdset.cgi?QvModId=3&OsdTimeStamp=1&CodecType1=2&VideoFormat=5"
              "&QvCgiVer=0x0001");
    EXPECT_EQ(PortSettingsPath(module, true),
              "/cgi-bin/admin/qvcamset.cgi?QvModId=3&PortId=1&AudioInstalled=1&CbrValue=4000"
              "&FrameRate=25&GopValue=30&ImgSize=2&MdEnable=1&MdSens=-100&Quality=80"
              "&QvCgiVer=0x0001");
    // With -1 fields, a video format of 0 and an MdSens of -101, the video path holds only
    // QvModId. The port path keeps PortId and MdEnable=0.
    module = {0, 2, "", -1, -1, -1, -1, -1, 0, -101, -1, -1, -1, 0};
    EXPECT_EQ(VideoSettingsPath(module), "/cgi-bin/admin/qvvmdset.cgi?QvModId=0&QvCgiVer=0x0001");
    EXPECT_EQ(PortSettingsPath(module, true),
              "/cgi-bin/admin/qvcamset.cgi?QvModId=0&PortId=2&MdEnable=0&QvCgiVer=0x0001");
    module.mdSens = 5;
    // With false, MdEnable and MdSens are both left out, even with MdSens at 5.
    EXPECT_EQ(PortSettingsPath(module, false),
              "/cgi-bin/admin/qvcamset.cgi?QvModId=0&PortId=2&QvCgiVer=0x0001");
}

TEST(RestoreRequests, MoveCommandsAndUploadAnswers) {
    // Blanks in the command are sent as %20. The first name becomes "/A_cfg.bin" and the second
    // completes "QvCamCtlConfAB.bin".
    EXPECT_EQ(MoveControlFilePath("A", "AB"),
              "/cgi-bin/admin/qvdosyscmd.cgi?RetOpt=1&Command=mv%20-f%20/A_cfg.bin%20/opt/nss/"
              "etc/QvConf/QvCamCtlConfAB.bin&QvCgiVer=0x0001");
    EXPECT_EQ(UploadedFileSize("<html>UPLD_FILEBYTESIZE = 312 ;</html>"), 312);
    // Refused answers include a size of 0, no '=', the wrong key, letters in the number and an
    // empty value.
    for (const char* answer : {"UPLD_FILEBYTESIZE = 0;", "UPLD_FILEBYTESIZE 312", "size=312;",
                               "UPLD_FILEBYTESIZE=3x;", "UPLD_FILEBYTESIZE=;"}) {
        EXPECT_FALSE(UploadedFileSize(answer)) << answer;
    }
}

TEST(CustomRequest, TextAndRowChecks) {
    // Blanks and '%' are allowed. Up to 1023 characters pass; 1024 is "LongCgi".
    EXPECT_FALSE(CheckCustomCgiText("/cgi-bin/admin/x.cgi?a=b%20c d"));
    EXPECT_FALSE(CheckCustomCgiText(std::string(1023, 'a')));
    EXPECT_EQ(CheckCustomCgiText("").key, "EmptyCgi");
    EXPECT_EQ(CheckCustomCgiText(std::string(1024, 'a')).key, "LongCgi");
    // CR LF, tab and DEL are each refused, which keeps a request from carrying extra header lines.
    for (const char* text : {"/x\r\nHost: evil", "/x\ty", "/x\x7f"}) {
        EXPECT_EQ(CheckCustomCgiText(text).key, "WrongCgiCharacter") << text;
    }
    ServerInfo plain{};
    EXPECT_EQ(CheckCustomCgiRow("ad min", "abcd", plain).key, "WrongIdCharacter");
    EXPECT_EQ(CheckCustomCgiRow("admin", "", plain).key, "AuthKeyInvalid");
    EXPECT_EQ(CheckCustomCgiRow("admin", "ab'd", plain).key, "WrongPasswordCharacter");
    EXPECT_FALSE(CheckCustomCgiRow("admin", "abcd", plain));
    ServerInfo secured{};
    // With modelType 'P' and replyMark '1' set, the "admin"/"abcd" pair that passes on a zeroed
    // ServerInfo now returns a problem, and so does a nine-character password.
    secured.modelType = 'P';
    secured.replyMark = '1';
    EXPECT_TRUE(CheckCustomCgiRow("admin", "abcdefgh1", secured));
    EXPECT_TRUE(CheckCustomCgiRow("admin", "abcd", secured));
}

}  // namespace
}  // namespace vistrel
