// The frame every batch command shares, without the network: the credentials
// file, the selection options, which cameras a search's rows give, the exit
// status of a run and how its rows are printed.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_exit.h"
#include "cli/batch_output.h"
#include "cli/batch_selection.h"
#include "cli/credentials_file.h"
#include "cli/live_progress.h"
#include "discovery/device_row_format.h"

namespace vistrel::cli {
namespace {

// Loads the English language file once per process, through a static initialised by a lambda. Each
// call repeats the EXPECT, so a failed load fails every test that uses these texts.
const CLangIni& EnglishTexts() {
    static CLangIni lang;
    static const bool loaded = [] {
        lang.SetPath(std::string(VISTREL_SOURCE_DIR) + "/data/Langs/english.ini");
        return lang.Load();
    }();
    EXPECT_TRUE(loaded);
    return lang;
}

// Builds a search row for MAC 0A:1B:2C:00:00:<last> at the given IPv4 address, with model "CAM-K".
// For example, last = 3 reads back through MacText as "0A1B2C000003".
DeviceRow Camera(uint8_t last, const char* ip = "10.20.0.10", const char* name = "cam") {
    DeviceRow row;
    ServerInfo& info = row.packet.info;
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x00, 0x00, last};
    // The six MAC bytes are copied to deviceKey starting at offset 2; the bytes before them keep
    // their defaults.
    std::copy(mac, mac + 6, info.deviceKey + 2);
    inet_pton(AF_INET, ip, &info.ipAddress);
    SetFieldText(info.model, "CAM-K");
    SetFieldText(info.serverName, name);
    return row;
}

// The text is what hand-written files and spreadsheet exports produce: a UTF-8 byte order mark, a
// header in mixed case with padding and the columns in another order, and MACs written with
// colons, dashes or neither. It also has a quoted field holding a comma and a doubled quote, a
// blank CRLF line, padding around fields, and an empty quoted admin.
TEST(CredentialsCsv, ReadsWhatPeopleAndSpreadsheetsWrite) {
    const char* text =
        "\xEF\xBB\xBFMAC , Password,admin\r\n"
        "0a:1b:2c:00:00:01,\"p,w\"\"1\",root\r\n"
        "\r\n"
        "  0A-1B-2C-00-00-02 , pw2 ,\"\"\n"
        "0A1B2C000003,\"Xy+&%#=12345\",  \"ad min\"  ";
    std::string error;
    const auto table = ParseCredentialsCsv(text, error);
    ASSERT_TRUE(table) << error;
    // Entries are keyed by the normalised MAC and map to {admin, password}. The header names pick
    // the columns, so the third column, "admin", fills the first member. Padding outside quotes is
    // trimmed and padding inside quotes is kept.
    const CredentialTable expected = {
        {"0A1B2C000001", {"root", "p,w\"1"}},
        {"0A1B2C000002", {"", "pw2"}},
        {"0A1B2C000003", {"ad min", "Xy+&%#=12345"}},
    };
    EXPECT_EQ(*table, expected);
}

TEST(CredentialsCsv, NamesTheFirstBadLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "the file is empty"},
        {"\n \r\n", "the file is empty"},
        {"mac,password\n", "line 1: the first line must name the columns mac, admin and password"},
        {"mac,admin,pass\n", "line 1: the first line must name"},
        {"mac,admin,admin\n", "line 1: the first line must name"},
        {"0A1B2C000001,root,pw\n", "line 1: the first line must name"},
        {"mac,admin,password\n\n0A1B2C000001,root\n", "line 3: 2 fields where 3 belong"},
        {"mac,admin,password\n0A1B2C000001,root,pw,x\n", "line 2: 4 fields where 3 belong"},
        {"mac,admin,password\n0A1B2C00000G,root,pw\n", "line 2: \"0A1B2C00000G\" is not a MAC"},
        {"mac,admin,password\n0A1B2C000001,root,\"pw\n", "line 2: a quote is not closed"},
        {"mac,admin,password\n0A1B2C000001,root,\"pw\"x\n", "line 2: text after a closing quote"},
        {"mac,admin,password\n0A1B2C000001,ro\"ot,pw\n", "line 2: a quote inside a field"},
        {"mac,admin,password\r\n0A1B2C000001,a,b\r\n0a:1b:2c:00:00:01,c,d\r\n",
         "line 3: MAC 0A1B2C000001 is listed again (first on line 2)"},
    };
    // The check matches a substring, so the full message may carry more, such as the column list
    // that follows "3 belong".
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCredentialsCsv(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
    }
}

// A header followed by kMaxCredentialsFileSize newlines is larger than the limit by the header's
// length. That is enough to be refused without reading any rows.
TEST(CredentialsCsv, FilesAreBounded) {
    const std::string path = ::testing::TempDir() + "credentials-big.csv";
    std::ofstream(path) << "mac,admin,password\n" << std::string(kMaxCredentialsFileSize, '\n');
    std::string error;
    EXPECT_FALSE(ReadCredentialsFile(path, error));
    // The message names no path; the option parser adds "--credentials <path>: " in front of it,
    // as CredentialsFileGivesEachCameraItsOwn shows.
    EXPECT_EQ(error, "is larger than 1024 KiB");
    EXPECT_FALSE(ReadCredentialsFile(path + ".missing", error));
    EXPECT_EQ(error, "cannot be read");
}

class BatchOptionsTest : public ::testing::Test {
  protected:
    // Clears the variable the tests set, so a password left in the environment cannot satisfy a
    // later test's required-password check.
    void TearDown() override { unsetenv("VISTREL_PASSWORD"); }

    // Parsing runs in two stages, with the first stage's failure counted as a test failure.
    // CliArgs::Parse splits argv using the batch flags and the valued options --password and
    // --old, and ParseBatchOptions then checks the meaning. By default --password is paired with
    // VISTREL_PASSWORD, the variable that may stand for it.
    std::optional<BatchOptions> Parse(std::vector<std::string> argv,
                                      PasswordOption password = {"--password",
                                                                 "VISTREL_PASSWORD"}) {
        const auto args = CliArgs::Parse(argv, BatchFlags({}),
                                         BatchValuedOptions({"--password", "--old"}), error);
        EXPECT_TRUE(args) << error;
        return args ? ParseBatchOptions(*args, password, error) : std::nullopt;
    }

    // Holds the message from whichever stage refused last.
    std::string error;
};

TEST_F(BatchOptionsTest, SelectionCredentialsAndOutput) {
    const auto options = Parse({"--mac", "0a:1b:2c:00:00:02", "--mac", "0A1B2C000001", "--mac",
                                "0A-1B-2C-00-00-02", "--admin", "root", "--password", "pw",
                                "--interface", "va0", "--ipv4", "--passes", "1", "--csv"});
    ASSERT_TRUE(options) << error;
    // The three --mac values normalise to two MACs. The repeated 0A1B2C000002 is kept once, at its
    // first position.
    EXPECT_EQ(options->macs, (std::vector<std::string>{"0A1B2C000002", "0A1B2C000001"}));
    EXPECT_FALSE(options->all);
    EXPECT_EQ(options->shared, (Credential{"root", "pw"}));
    EXPECT_EQ(options->interfaces, std::vector<std::string>{"va0"});
    EXPECT_TRUE(options->ipv4Only);
    EXPECT_EQ(options->passes, 1);
    EXPECT_EQ(options->format, OutputFormat::Csv);

    // The defaults are 5 passes, table output and an empty admin ID.
    const auto defaults = Parse({"--all", "--password", "pw"});
    ASSERT_TRUE(defaults) << error;
    EXPECT_TRUE(defaults->all);
    EXPECT_EQ(defaults->passes, 5);
    EXPECT_EQ(defaults->format, OutputFormat::Table);
    EXPECT_EQ(defaults->shared, (Credential{"", "pw"}));
}

TEST_F(BatchOptionsTest, TheEnvironmentStandsForThePasswordOptionOnly) {
    setenv("VISTREL_PASSWORD", "from-env", 1);
    auto options = Parse({"--all"});
    ASSERT_TRUE(options) << error;
    // With no --password, the environment variable supplies it.
    EXPECT_EQ(options->shared->password, "from-env");
    options = Parse({"--all", "--password", "typed"});
    ASSERT_TRUE(options) << error;
    // A typed --password wins over the environment.
    EXPECT_EQ(options->shared->password, "typed");
    // change-password's old password never comes from it.
    EXPECT_FALSE(Parse({"--all"}, {"--old"}));
    EXPECT_EQ(error, "--old or --credentials is required");
    // A variable set to the empty string counts as no password at all.
    setenv("VISTREL_PASSWORD", "", 1);
    EXPECT_FALSE(Parse({"--all"}));
    EXPECT_EQ(error, "--password (or VISTREL_PASSWORD) or --credentials is required");
}

TEST_F(BatchOptionsTest, CredentialsFileGivesEachCameraItsOwn) {
    const std::string path = ::testing::TempDir() + "credentials.csv";
    std::ofstream(path) << "mac,admin,password\n0A1B2C000001,root,pw1\n";
    setenv("VISTREL_PASSWORD", "ignored", 1);
    // A credentials file excludes the environment password: no shared credential is made even
    // though VISTREL_PASSWORD is set.
    const auto options = Parse({"--all", "--credentials", path});
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(options->shared);
    EXPECT_EQ(options->perCamera, (CredentialTable{{"0A1B2C000001", {"root", "pw1"}}}));

    // Rewriting through a fresh ofstream truncates the file, so only the bad line is read.
    std::ofstream(path) << "mac,admin,password\n0A1B2C000001,root,pw1,extra\n";
    EXPECT_FALSE(Parse({"--all", "--credentials", path}));
    EXPECT_EQ(error,
              "--credentials " + path + ": line 2: 4 fields where 3 belong (mac,admin,password)");
}

// Every case is refused while the options are parsed. "0A1B2C00001" has only 11 digits, and "2x"
// is refused whole rather than read as 2.
TEST_F(BatchOptionsTest, RefusesBeforeAnySearch) {
    const struct {
        std::vector<std::string> argv;
        const char* error;
    } cases[] = {
        {{"--password", "pw"}, "--mac MAC or --all is required"},
        {{"--all", "--mac", "0A1B2C000001", "--password", "pw"},
         "--mac and --all exclude each other"},
        {{"--mac", "0A1B2C00001", "--password", "pw"}, "--mac takes 12 hexadecimal digits"},
        {{"--all", "--password", "pw", "--json", "--csv"}, "--json and --csv exclude each other"},
        {{"--all", "--password", "pw", "--passes", "0"}, "--passes takes a number from 1 to 5"},
        {{"--all", "--password", "pw", "--passes", "6"}, "--passes takes a number from 1 to 5"},
        {{"--all", "--password", "pw", "--passes", "2x"}, "--passes takes a number from 1 to 5"},
        {{"--all", "--password", "pw", "--credentials", "c.csv"},
         "--credentials excludes --admin and --password"},
        {{"--all", "--admin", "root", "--credentials", "c.csv"},
         "--credentials excludes --admin and --password"},
        {{"--all", "--credentials", "/nonexistent/c.csv"},
         "--credentials /nonexistent/c.csv: cannot be read"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Parse(c.argv)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Cameras come in the order of the search rows, not the order of --mac: 3 and then 1 are asked
// for, and 1 and then 3 are returned. Camera 2 is not selected, so the missing credentials line
// for it causes no refusal.
TEST(CameraSelection, RowsInListOrderWithTheirCredentials) {
    const CLangIni& lang = EnglishTexts();
    const std::vector<DeviceRow> rows = {Camera(1), Camera(2), Camera(3)};
    BatchOptions options;
    options.macs = {"0A1B2C000003", "0A1B2C000001"};
    options.perCamera = {{"0A1B2C000001", {"a", "p1"}}, {"0A1B2C000003", {"c", "p3"}}};
    Selection selection = SelectCameras(rows, options, lang);
    ASSERT_EQ(selection.refusal, 0) << selection.error;
    ASSERT_EQ(selection.cameras.size(), 2u);
    EXPECT_EQ(MacText(selection.cameras[0].row.packet.info), "0A1B2C000001");
    EXPECT_EQ(selection.cameras[0].credential, (Credential{"a", "p1"}));
    EXPECT_EQ(MacText(selection.cameras[1].row.packet.info), "0A1B2C000003");
    EXPECT_EQ(selection.cameras[1].credential, (Credential{"c", "p3"}));

    // With --all and a shared credential, every row is selected and each gets that same
    // credential.
    options = {};
    options.all = true;
    options.shared = Credential{"root", "pw"};
    selection = SelectCameras(rows, options, lang);
    ASSERT_EQ(selection.cameras.size(), 3u);
    EXPECT_EQ(selection.cameras[2].credential, (Credential{"root", "pw"}));
}

TEST(CameraSelection, RefusesWithoutSendingAnything) {
    const CLangIni& lang = EnglishTexts();
    const std::vector<DeviceRow> rows = {Camera(1), Camera(2, "10.20.0.12")};
    // kMaxBatchCameras + 1 copies of one row are enough to go over the limit; the count, not the
    // MACs, triggers the refusal.
    const std::vector<DeviceRow> fleet(kMaxBatchCameras + 1, Camera(9));
    BatchOptions byMac;
    byMac.macs = {"0A1B2C0000FF", "0A1B2C000001", "0A1B2C0000FE"};
    byMac.shared = Credential{"", "pw"};
    BatchOptions fromFile;
    fromFile.all = true;
    fromFile.perCamera = {{"0A1B2C000001", {"a", "p1"}}};
    BatchOptions all;
    all.all = true;
    all.shared = Credential{"", "pw"};
    // The cases hold references to the locals above, which outlive the loop that reads them.
    const struct {
        const std::vector<DeviceRow>& rows;
        const BatchOptions& options;
        int refusal;
        const char* error;
    } cases[] = {
        {rows, byMac, kBatchNotFound, "no camera with MAC 0A1B2C0000FF, 0A1B2C0000FE answered"},
        {rows, fromFile, kBatchRefused,
         "the credentials file has no line for camera 0A1B2C000002 (10.20.0.12)"},
        {{}, all, kBatchNotFound, "no camera answered the search"},
        {fleet, all, kBatchRefused, "Select at most 1024 cameras. (1025 selected)"},
    };
    for (const auto& c : cases) {
        const Selection selection = SelectCameras(c.rows, c.options, lang);
        EXPECT_EQ(selection.refusal, c.refusal) << c.error;
        EXPECT_NE(selection.error.find(c.error), std::string::npos) << selection.error;
        EXPECT_TRUE(selection.cameras.empty()) << c.error;
    }
}

// An empty cell passes both checks. An ID of 3 characters is too short and "root", with 4, passes.
// A password passes with 4 to 24 characters and fails with 3 or 25. Only an objection returns a
// message key.
TEST(CredentialCells, FollowTheGridsLengthRule) {
    EXPECT_FALSE(CheckIdCell(""));
    EXPECT_FALSE(CheckIdCell("root"));
    EXPECT_EQ(CheckIdCell("abc"), MessageKey("ShortId"));
    EXPECT_FALSE(CheckPasswordCells({"", "abcd", std::string(24, 'x')}));
    EXPECT_EQ(CheckPasswordCells({"abcd", std::string(25, 'x')}), MessageKey("ShortPassword"));
    EXPECT_EQ(CheckPasswordCells({"abc"}), MessageKey("ShortPassword"));
}

// Precedence, as the cases show: any failed row gives kBatchSomeFailed. Otherwise any refused
// password gives kBatchPasswordRefused, even next to an unconfirmed row. Otherwise any unconfirmed
// row gives kBatchNotConfirmed, and only all-ok rows succeed.
TEST(BatchExit, FromTheRowsVerdicts) {
    const RowVerdict ok{true, false, false};
    const RowVerdict unconfirmed{true, false, true};
    const RowVerdict refused{false, true, false};
    const RowVerdict failed{false, false, false};
    const struct {
        std::vector<RowVerdict> rows;
        BatchExit exit;
    } cases[] = {
        {{ok, ok}, kBatchSucceeded},
        {{ok, unconfirmed, ok}, kBatchNotConfirmed},
        {{ok, refused}, kBatchPasswordRefused},
        {{refused, refused}, kBatchPasswordRefused},
        {{unconfirmed, refused}, kBatchPasswordRefused},
        {{refused, failed}, kBatchSomeFailed},
        {{ok, failed, unconfirmed}, kBatchSomeFailed},
        {{failed}, kBatchSomeFailed},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(BatchExitCode(cases[i].rows), cases[i].exit) << "case " << i;
    }
}

// Only "OK" and "Fail" are shown as themselves, while "Working" or an empty key shows "Error". An
// empty CLangIni gives the same text, so these statuses do not depend on the language file.
TEST(BatchOutput, StatusAsTheDialogShowsIt) {
    const CLangIni& lang = EnglishTexts();
    const struct {
        const char* key;
        const char* shown;
    } cases[] = {{"OK", "OK"}, {"Fail", "Fail"}, {"Working", "Error"}, {"", "Error"}};
    for (const auto& c : cases) {
        RowResult result;
        result.statusKey = c.key;
        EXPECT_EQ(StatusText(result, lang), c.shown) << c.key;
        EXPECT_EQ(StatusText(result, CLangIni{}), c.shown) << c.key;
    }
}

class BatchRowsOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        RowResult ok;
        ok.statusKey = "OK";
        RowResult failed;
        failed.statusKey = "Fail";
        // The detail holds a comma, quotes and CRLF, and the second name holds an escape sequence
        // and the byte 0xff. Each output format must cope with both.
        failed.detail = "HTTP status 500, \"Internal\"\r\nerror";
        rows.push_back(ReportRow(Camera(1, "10.20.0.11", "hall, \"east\""), ok, lang));
        // "confirmed" is an extra command-specific column that every format must carry after the
        // common ones.
        rows.back().extra["confirmed"] = true;
        rows.push_back(ReportRow(Camera(2, "10.20.0.12", "\x1b[2Jdoor\xff"), failed, lang));
        rows.back().extra["confirmed"] = false;
    }

    const CLangIni& lang = EnglishTexts();
    std::vector<BatchRowReport> rows;
};

TEST_F(BatchRowsOutput, JsonKeepsEveryTextAndTheCommandsKeys) {
    // The parse succeeds only if the output is a valid JSON array.
    const auto json = nlohmann::json::parse(RenderBatchRows(rows, OutputFormat::Json));
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0], (nlohmann::json{{"mac", "0A1B2C000001"},
                                       {"ip", "10.20.0.11"},
                                       {"model", "CAM-K"},
                                       {"name", "hall, \"east\""},
                                       {"status", "OK"},
                                       {"detail", ""},
                                       {"confirmed", true}}));
    EXPECT_EQ(json[1]["detail"], "HTTP status 500, \"Internal\"\r\nerror");
    // A byte that is not UTF-8 cannot break the document.
    EXPECT_EQ(json[1]["name"], "\x1b[2Jdoor\xEF\xBF\xBD");
    EXPECT_EQ(json[1]["confirmed"], false);
}

TEST_F(BatchRowsOutput, CsvQuotesWhatWouldSplitAField) {
    // Lines end in CRLF. Fields holding a comma, quote or line break are quoted with their quotes
    // doubled. The escape byte and 0xff need no quoting and stay raw, and the empty detail is an
    // empty field.
    EXPECT_EQ(RenderBatchRows(rows, OutputFormat::Csv),
              "mac,ip,model,name,status,detail,confirmed\r\n"
              "0A1B2C000001,10.20.0.11,CAM-K,\"hall, \"\"east\"\"\",OK,,true\r\n"
              "0A1B2C000002,10.20.0.12,CAM-K,\x1b[2Jdoor\xff,Fail,"
              "\"HTTP status 500, \"\"Internal\"\"\r\nerror\",false\r\n");
}

TEST_F(BatchRowsOutput, TableShowsNoControlCharactersAndCountsStatuses) {
    std::vector<std::string> lines;
    // The table is expected to be four lines: the heading, one line per row, and a summary.
    std::istringstream table(RenderBatchRows(rows, OutputFormat::Table));
    for (std::string line; std::getline(table, line);) {
        EXPECT_EQ(
            std::count_if(line.begin(), line.end(), [](char c) { return c >= 0 && c < 0x20; }), 0)
            << line;
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u);
    // Columns line up under their headings, whatever the cells held.
    EXPECT_EQ(lines[1].find("OK"), lines[0].find("Status"));
    EXPECT_EQ(lines[2].find("Fail"), lines[0].find("Status"));
    EXPECT_EQ(lines[1].find("true"), lines[0].find("confirmed"));
    EXPECT_EQ(lines[2].find("false"), lines[0].find("confirmed"));
    EXPECT_NE(lines[2].find("?[2Jdoor"), std::string::npos);
    EXPECT_NE(lines[2].find("\"Internal\"??error"), std::string::npos);
    // The summary gives the row count and then the count per status.
    EXPECT_EQ(lines[3], "2 cameras: 1 Fail, 1 OK");
}

// What a terminal would show once the footer's erase sequences are applied.
std::vector<std::string> ScreenOf(const std::string& written) {
    std::vector<std::string> lines;
    const std::string erase = "\x1b[1A\x1b[2K";
    for (size_t at = 0; at < written.size();) {
        if (written.compare(at, erase.size(), erase) == 0) {
            if (!lines.empty()) {
                lines.pop_back();
            }
            at += erase.size();
            continue;
        }
        const size_t end = written.find('\n', at);
        lines.push_back(written.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class LiveProgress : public ::testing::Test {
  protected:
    // Flushes the stream, rewinds it and reads everything written so far. Each call returns the
    // whole output from the start, not only what came since the last call.
    std::string Written() {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) {
            text += static_cast<char>(c);
        }
        return text;
    }
    void TearDown() override { std::fclose(out_); }

    // Both cameras carry empty credentials; the reporter only needs the MAC and IP for its lines.
    std::vector<SelectedCamera> cameras_{{Camera(1, "10.20.0.11"), {}},
                                         {Camera(2, "10.20.0.12"), {}}};
    // The namer returns the key itself, so the expected lines show raw status keys.
    StatusNamer status_ = [](const RowResult& row) { return row.statusKey; };
    std::FILE* out_ = std::tmpfile();
};

TEST_F(LiveProgress, ALogGetsEachStatusChangeAndTheFinishedLine) {
    // With false as the last argument, the reporter writes a log: one line for each change of
    // status key, with the current percentage.
    LiveProgressReporter reporter(cameras_, status_, {}, out_, false);
    reporter.Update(0, {"TransferFile", "", 20});
    reporter.Update(0, {"", "", 30});  // progress alone: no line
    reporter.Update(0, {"TransferFile", "", 40});
    reporter.Update(0, {"Writing", "", 60});
    reporter.Update(1, {"TransferFile", "fw.bin", 20});
    // A progress of -1 keeps the earlier 20% in the line, and the file name given with a status
    // never appears.
    reporter.Update(1, {"NotBack", "", -1});  // the file name is no part of it
    reporter.Finished(0, RowOutcome::kSucceeded);
    reporter.Finished(1, RowOutcome::kFailed);
    reporter.RunFinished();
    // A repeated "TransferFile" at 40% writes nothing. The finished lines are numbered [k/2] in
    // order of finishing and carry each row's last status.
    EXPECT_EQ(Written(),
              "0A1B2C000001 (10.20.0.11)  20%  TransferFile\n"
              "0A1B2C000001 (10.20.0.11)  60%  Writing\n"
              "0A1B2C000002 (10.20.0.12)  20%  TransferFile\n"
              "0A1B2C000002 (10.20.0.12)  20%  NotBack\n"
              "[1/2] 0A1B2C000001 (10.20.0.11): Writing\n"
              "[2/2] 0A1B2C000002 (10.20.0.12): NotBack\n");
}

TEST_F(LiveProgress, ATerminalKeepsOnlyTheFinishedLinesOnceTheRunEnds) {
    // With true, the reporter keeps a footer below the finished lines, erasing and redrawing it on
    // each change.
    LiveProgressReporter reporter(cameras_, status_, {}, out_, true);
    reporter.Update(0, {"TransferFile", "", 20});
    reporter.Update(1, {"WaitTransfer", "", 10});
    reporter.Finished(1, RowOutcome::kFailed);
    // While one row works the footer shows it under the finished line.
    EXPECT_EQ(ScreenOf(Written()),
              (std::vector<std::string>{"[1/2] 0A1B2C000002 (10.20.0.12): WaitTransfer",
                                        "1 of 2 finished",
                                        "  0A1B2C000001 (10.20.0.11)  20%  TransferFile"}));
    reporter.Finished(0, RowOutcome::kSucceeded);
    reporter.RunFinished();
    // RunFinished erases the footer. The second line is numbered [2/2] because camera 1 finished
    // after camera 2.
    EXPECT_EQ(ScreenOf(Written()),
              (std::vector<std::string>{"[1/2] 0A1B2C000002 (10.20.0.12): WaitTransfer",
                                        "[2/2] 0A1B2C000001 (10.20.0.11): TransferFile"}));
}

TEST(LiveProgressFooter, CountsTheRowsItHasNoRoomFor) {
    // With room for 2 of the 3 working rows, two are listed and the third is counted as "and 1
    // more at work". With no working rows, only the count line is left.
    EXPECT_EQ(FooterLines({"a", "b", "c"}, 4, 7, 2),
              (std::vector<std::string>{"4 of 7 finished", "  a", "  b", "  and 1 more at work"}));
    EXPECT_EQ(FooterLines({}, 0, 3, 2), (std::vector<std::string>{"0 of 3 finished"}));
}

}  // namespace
}  // namespace vistrel::cli
