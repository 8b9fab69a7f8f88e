// History entries: the time texts, the builder a command fills per camera,
// one line of JSON each way, and that no secret's value reaches a line.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "history/history_entry.h"
#include "history/history_record.h"
#include "history/history_time.h"

namespace vistrel {
namespace {

using namespace std::chrono;

// Runs the test in a zone 1:30 east of UTC, so local and UTC times differ.
class InZone : public ::testing::Test {
  protected:
    // TZ is saved before it is replaced so TearDown can put it back, and tzset makes the C library
    // read the new value. POSIX TZ offsets count west as positive, so -1:30 is 1:30 east of UTC.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "<+0130>-1:30", 1);
        tzset();
    }
    void TearDown() override {
        // A TZ that was unset before is unset again rather than set to an empty text.
        saved_ ? setenv("TZ", saved_->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was not set at all.
    std::optional<std::string> saved_;
};

const HistoryClock::time_point kUtc0945 =
    sys_days{2025y / 3 / 4} + 9h + 45min + 2s + 123ms;  // 11:15:02.123 in the zone

// The written time carries milliseconds and the zone's offset and parses back to the same instant;
// the shown form drops both.
TEST_F(InZone, TimesAreLocalWithTheirOffsetAndReadBack) {
    EXPECT_EQ(HistoryTimeText(kUtc0945), "2025-03-04T11:15:02.123+01:30");
    EXPECT_EQ(ParseHistoryTime("2025-03-04T11:15:02.123+01:30"), kUtc0945);
    EXPECT_EQ(ShownHistoryTime("2025-03-04T11:15:02.123+01:30"), "2025-03-04 11:15:02");
}

// Texts without an offset are local, so 2025-03-04 alone is local midnight, 22:30 UTC the day
// before. With an offset the instant follows it: 04:15:02-05:30 is 09:45:02 UTC, as is
// 11:45:02+0200 without a colon. The refused texts include impossible dates or times, an hour
// without minutes, an offset beyond a day, unpadded fields and trailing text.
TEST_F(InZone, TimeTextsPeopleTypeAndTheirRefusals) {
    const sys_days day = sys_days{2025y / 3 / 4};
    const struct {
        const char* text;
        std::optional<HistoryClock::time_point> at;
    } cases[] = {
        // Without an offset: the station's local time.
        {"2025-03-04", day - 1h - 30min},
        {"2025-03-04 11:15", day + 9h + 45min},
        {"2025-03-04T11:15:02", day + 9h + 45min + 2s},
        {"2025-03-04T09:45:02Z", day + 9h + 45min + 2s},
        {"2025-03-04T09:45:02.5Z", day + 9h + 45min + 2s + 500ms},
        {"2025-03-04T04:15:02-05:30", day + 9h + 45min + 2s},
        {"2025-03-04T11:45:02+0200", day + 9h + 45min + 2s},
        {"2024-02-29", sys_days{2024y / 2 / 28} + 22h + 30min},
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-03-04T24:00", std::nullopt},
        {"2025-03-04T10:60", std::nullopt},
        {"2025-03-04T10", std::nullopt},
        {"2025-03-04T10:15:02+25:00", std::nullopt},
        {"2025-03-04T10:15:02Zjunk", std::nullopt},
        {"2025-3-4", std::nullopt},
        {"2025-03-04x", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHistoryTime(c.text), c.at) << c.text;
    }
}

// The six MAC bytes go at offset 2 of deviceKey; the record shows them as the twelve upper-case
// hex digits 0A1B2C000007.
ServerInfo Camera() {
    ServerInfo info{};
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x00, 0x00, 0x07};
    std::copy(mac, mac + 6, info.deviceKey + 2);
    SetFieldText(info.model, "CAM-K");
    SetFieldText(info.serverName, "hall");
    inet_pton(AF_INET, "10.20.0.5", &info.ipAddress);
    return info;
}

// Changed lists a value only when old and new differ. AddressAfter sets the address the entry ends
// with, and Finish stamps the given time as local text.
TEST_F(InZone, ARecordNamesTheCameraAsItWasAndWhatChanged) {
    HistoryRecord record("set-network", Camera());
    record.Changed("ip", "10.20.0.5", "10.20.0.6");
    record.Changed("netmask", "255.255.0.0", "255.255.0.0");  // unchanged: not listed
    record.Changed("name", "hall", "gate \"east\"");
    record.AddressAfter("10.20.0.6");
    const HistoryEntry entry = record.Finish("ok", "confirmed by a search", kUtc0945);

    const HistoryEntry expected{
        "2025-03-04T11:15:02.123+01:30",
        "set-network",
        "0A1B2C000007",
        "CAM-K",
        "hall",
        "10.20.0.5",
        "10.20.0.6",
        {{"ip", "10.20.0.5", "10.20.0.6"}, {"name", "hall", "gate \"east\""}},
        "ok",
        "confirmed by a search"};
    EXPECT_EQ(entry, expected);
    // Changes are joined with "; " as name: old -> new, with quotes kept as they are.
    EXPECT_EQ(ChangesText(entry), "ip: 10.20.0.5 -> 10.20.0.6; name: hall -> gate \"east\"");

    const std::string line = HistoryLine(entry);
    // The only newline is the final one, so each entry takes exactly one line of the file.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    std::string error;
    // Reading the line back gives the same entry, field for field.
    EXPECT_EQ(ParseHistoryLine(line, error), expected) << error;
    // Without a change of address, both addresses are the one it had.
    const HistoryEntry unmoved = HistoryRecord("upgrade", Camera()).Finish("failed", "");
    EXPECT_EQ(unmoved.addressAfter, "10.20.0.5");
}

TEST(HistoryEntry, NoSecretValueReachesALine) {
    HistoryRecord record("change-password", Camera());
    // MarkSecretChanged records a change with no values. The other names are secret by name alone:
    // adminPassword and wpaKey through Changed, and WEP_KEY1 even when pushed by hand with its
    // secret flag false.
    record.MarkSecretChanged("password");
    // However a caller passes them, values under a secret's name are dropped.
    record.Changed("adminPassword", "Old-Secret-1", "New-Secret-1");
    record.Changed("wpaKey", "Old-Secret-2", "New-Secret-2");
    HistoryEntry entry = record.Finish("ok", "");
    entry.changes.push_back({"WEP_KEY1", "Old-Secret-3", "New-Secret-3", false});

    const std::string line = HistoryLine(entry);
    // Every secret value contains Secret-, so one search covers all six.
    EXPECT_EQ(line.find("Secret-"), std::string::npos) << line;
    std::string error;
    const auto back = ParseHistoryLine(line, error);
    ASSERT_TRUE(back) << error;
    // The four changes are password, adminPassword, wpaKey and WEP_KEY1, each read back as secret
    // with no values.
    ASSERT_EQ(back->changes.size(), 4u);
    for (const ValueChange& change : back->changes) {
        EXPECT_TRUE(change.secret) << change.name;
        EXPECT_EQ(ChangeText(change), change.name + ": changed");
    }
    // A hand-made line with values under a secret's name is read without them.
    const auto edited = ParseHistoryLine(
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":{"mac":"0A1B2C000007"},)"
        R"("changes":[{"name":"password","old":"Old-Secret","new":"New-Secret"}]})",
        error);
    ASSERT_TRUE(edited) << error;
    // A secret's change reads back with empty old and new texts and the secret flag set.
    EXPECT_EQ(edited->changes, (std::vector<ValueChange>{{"password", "", "", true}}));
}

// The model holds a byte that is not valid UTF-8, the name holds a line break, and the detail is
// 5000 characters long.
TEST(HistoryEntry, CameraBytesAndLongTextsStayOneValidLine) {
    HistoryEntry entry{"2025-03-04T10:00:00.000Z",
                       "set-network",
                       "0A1B2C000007",
                       "CAM\xFF",
                       "two\nlines",
                       "10.20.0.5",
                       "10.20.0.5",
                       {},
                       "failed",
                       std::string(5000, 'x')};
    const std::string line = HistoryLine(entry);
    // The line break inside the name does not end the line; only the final newline does.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    std::string error;
    const auto back = ParseHistoryLine(line, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->name, "two\nlines");
    EXPECT_EQ(back->model, "CAM\xEF\xBF\xBD");  // the bad byte replaced
    // The detail comes back cut to kMaxHistoryText characters.
    EXPECT_EQ(back->detail, std::string(kMaxHistoryText, 'x'));
}

TEST(HistoryEntry, LinesThatAreNoEntryAreRefused) {
    // Each line lacks something an entry needs or holds a wrong type. The cases are a missing
    // time, command or camera mac, a time that does not parse, a camera given as a string, a name
    // given as a number, changes that are not an array of objects, and JSON cut short.
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"command":"x","camera":{"mac":"0A1B2C000007"}})",
        R"({"time":"today","command":"x","camera":{"mac":"0A1B2C000007"}})",
        R"({"time":"2025-03-04T10:00:00Z","camera":{"mac":"0A1B2C000007"}})",
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":{}})",
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":"0A1B2C000007"})",
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":{"mac":"A","name":7}})",
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":{"mac":"A"},"changes":{}})",
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":{"mac":"A"},"changes":[3]})",
        R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":{"mac":"A"})",
    };
    for (const char* line : cases) {
        std::string error;
        EXPECT_FALSE(ParseHistoryLine(line, error)) << line;
        // Each refusal also explains itself in error.
        EXPECT_FALSE(error.empty()) << line;
    }
    // Keys a later version adds are no reason to refuse.
    std::string error;
    // Unknown keys, inside the camera and at the top level, are passed over.
    EXPECT_TRUE(ParseHistoryLine(R"({"time":"2025-03-04T10:00:00Z","command":"x","camera":)"
                                 R"({"mac":"A","serial":"1"},"station":"s"})",
                                 error))
        << error;
}

}  // namespace
}  // namespace vistrel
