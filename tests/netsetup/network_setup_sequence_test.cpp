// The setup sequence's steps without a network: which outcome each send
// reports, how it marks the camera's row, and the wait for the set reply.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_clock.h"
#include "netsetup/network_setup_sequence.h"
#include "search_doubles.h"

namespace vistrel {
namespace {

// Returns the same scripted CgiRun on every call and counts the calls, so each test can check that
// the CGI ran exactly once or not at all.
class ScriptedCgi final : public INetworkCgi {
  public:
    explicit ScriptedCgi(CgiRun run) : run_(run) {}
    CgiRun Run(const NetworkChange&) override {
        ++calls;
        return run_;
    }
    int calls = 0;

  private:
    CgiRun run_;
};

// Answers every address probe with the one EchoResult it was built with; given Reply, CheckAddress
// reports the new address as InUse.
class FixedProbe final : public IAddressProbe {
  public:
    explicit FixedProbe(EchoResult result) : result_(result) {}
    EchoResult Probe(uint32_t) override { return result_; }

  private:
    EchoResult result_;
};

// Every camera built here shares the same address and netmask and differs only in deviceKey byte
// 7, which is how the reply lambda below forges another camera's reply (9 against 7).
KdspPacket Camera(uint32_t webMode, uint8_t keyByte) {
    KdspPacket camera{};
    camera.hdr.kind = 'K';
    camera.info.deviceKey[7] = keyByte;
    camera.info.webMode = webMode;
    camera.info.ipAddress = 0x0100000A;
    camera.info.netmask = 0x000000FF;
    return camera;
}

class SequenceTest : public ::testing::Test {
  protected:
    // A listed camera changed to a new static address; web mode 4 goes by CGI.
    NetworkSetupSequence Sequence(uint32_t webMode) {
        // Appends the camera as row 0, which StatusOfRow reads. The change's image copies the
        // row's info and alters only ipAddress, so the requested change is just a new static
        // address.
        const KdspPacket camera = Camera(webMode, 7);
        rows.Append({camera, 0});
        NetworkChange change;
        change.row = camera;
        change.image = camera.info;
        change.image.ipAddress = 0x0200000A;
        return NetworkSetupSequence(change, {client, sockets, rows, search}, clock);
    }
    RowStatus StatusOfRow() const { return GetRowStatus(rows.Row(0)->packet.info); }

    test::FakeClock clock;
    CKdspClient client;  // not started: every set request fails to go out
    InterfaceSockets sockets;
    DeviceList rows;
    test::NoTransport transport;
    test::SilentObserver observer;
    // Built from transport, rows, observer and clock, so it must stay declared below them; members
    // are constructed in declaration order.
    DeviceSearch search{transport, rows, observer, clock};
};

TEST_F(SequenceTest, CgiOutcomesAndTheRowsTheyMark) {
    const struct {
        CgiResult result;
        ChangeOutcome outcome;
        RowStatus row;
    } cases[] = {
        {CgiResult::kChanged, ChangeOutcome::ChangedByCgi, RowStatus::Found},
        {CgiResult::kRefused, ChangeOutcome::PasswordRefused, RowStatus::AuthFailed},
        // Nothing answered: no sign of a wrong password, the row stays as it was.
        {CgiResult::kUnreachable, ChangeOutcome::WebServerUnreachable, RowStatus::Searching},
        {CgiResult::kCancelled, ChangeOutcome::Cancelled, RowStatus::Searching},
    };
    // Clearing first keeps the fresh camera at row 0. Marking all rows Searching after the build
    // gives every case the same starting status, which the unreachable and cancelled cases expect
    // to see unchanged.
    for (const auto& c : cases) {
        rows.Clear();
        auto sequence = Sequence(4);
        rows.MarkAllSearching();
        // The HTTP status 401 is scripted for every result, and the report carries it through
        // unchanged whatever the outcome.
        ScriptedCgi cgi({c.result, 401, AccessFailure::kNone});
        const SetupReport report = sequence.Send(cgi);
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.cgi.status, 401);
        EXPECT_EQ(StatusOfRow(), c.row);
        EXPECT_EQ(cgi.calls, 1);
    }
}

// One ScriptedCgi serves both sequences, so the final call count of 0 covers the in-use refusal
// and the cancel together.
TEST_F(SequenceTest, NothingIsSentForAnAddressInUseOrAfterACancel) {
    auto inUse = Sequence(4);
    FixedProbe answering(EchoResult::Reply);
    ASSERT_EQ(inUse.CheckAddress(answering), AddressCheck::InUse);
    ScriptedCgi cgi({CgiResult::kChanged});
    EXPECT_EQ(inUse.Send(cgi).outcome, ChangeOutcome::AddressInUse);

    auto cancelled = Sequence(4);
    cancelled.Cancel();
    EXPECT_EQ(cancelled.Send(cgi).outcome, ChangeOutcome::Cancelled);
    EXPECT_EQ(cancelled.AwaitSetReply(), SetReply::kNone);
    EXPECT_EQ(cgi.calls, 0);
}

TEST_F(SequenceTest, ASetRequestThatCannotGoOutIsReported) {
    // Web mode 0 does not go by CGI, so Send issues a set request through the unstarted client;
    // that fails, and the CGI is never tried.
    auto sequence = Sequence(0);
    ScriptedCgi cgi({CgiResult::kChanged});
    EXPECT_EQ(sequence.Send(cgi).outcome, ChangeOutcome::SendFailed);
    EXPECT_EQ(cgi.calls, 0);
}

TEST_F(SequenceTest, SetReplies) {
    // Builds a set reply to the given request id from the camera with the given key byte; a
    // refusal carries kAuthRefusedAddress where an accepted reply carries the new address.
    const auto reply = [](uint32_t requestId, uint8_t keyByte, bool refused) {
        KdspPacket packet = Camera(0, keyByte);
        packet.hdr.op = kOpSetReply;
        packet.hdr.requestId = requestId;
        packet.info.ipAddress = refused ? kAuthRefusedAddress : 0x0200000A;
        return packet;
    };
    ScriptedCgi cgi({CgiResult::kChanged});
    {
        auto sequence = Sequence(0);
        // Any reply must echo this request id to count for the sequence.
        const uint32_t id = sequence.Send(cgi).requestId;
        // Another camera's reply and a reply to another request do not count.
        sequence.OnRoutedPacket(reply(id, 9, false));
        sequence.OnRoutedPacket(reply(id + 1, 7, false));
        // The wait runs on the fake clock: with only non-matching replies routed, it returns kNone
        // after moving the clock at least the full 5 seconds.
        const auto before = clock.Now();
        EXPECT_EQ(sequence.AwaitSetReply(std::chrono::seconds(5)), SetReply::kNone);
        EXPECT_GE(clock.Now() - before, std::chrono::seconds(5));
        // A matching reply routed after a timed-out wait is still picked up by the next wait.
        sequence.OnRoutedPacket(reply(id, 7, false));
        EXPECT_EQ(sequence.AwaitSetReply(), SetReply::kAccepted);
    }
    rows.Clear();
    // Clearing the rows again keeps this new camera at row 0 for StatusOfRow.
    auto refused = Sequence(0);
    // The reply is routed before the wait starts, so the sequence must hold it until AwaitSetReply
    // asks.
    refused.OnRoutedPacket(reply(refused.Send(cgi).requestId, 7, true));
    EXPECT_EQ(refused.AwaitSetReply(), SetReply::kRefused);
    // A refused set reply also marks the camera's row AuthFailed.
    EXPECT_EQ(StatusOfRow(), RowStatus::AuthFailed);
}

}  // namespace
}  // namespace vistrel
