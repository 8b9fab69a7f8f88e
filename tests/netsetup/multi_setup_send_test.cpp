// The multi-camera send without a network: parallel address checks within
// their bound, web cameras in order up to the first failure, the port page
// rule, the refresh search's verdicts and the summary.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <queue>

#include "fake_clock.h"
#include "netsetup/multi_setup_send.h"
#include "platform/network_adapters.h"
#include "search_doubles.h"

namespace vistrel {
namespace {

// Answers every search pass with the cameras as they now are; a pass with
// nothing left to answer ends at once.
class AnsweringTransport final : public ISearchTransport {
  public:
    explicit AnsweringTransport(test::FakeClock& clock) : clock_(clock) {}
    size_t InterfaceCount() const override { return 1; }
    // Each search pass queues a copy of every camera packet stamped with that pass's request id,
    // so the search takes the replies as answers to this pass; the interface index and payload are
    // not used.
    bool SendSearch(size_t, uint32_t requestId, std::span<const uint8_t>) override {
        std::lock_guard lock(mutex_);
        for (KdspPacket packet : cameras) {
            packet.hdr.requestId = requestId;
            queue_.push(packet);
        }
        return true;
    }
    // A queued reply comes back at once; with none left, the fake clock jumps to the deadline, so
    // the search pass times out at once without real waiting.
    bool WaitReply(uint32_t requestId, KdspPacket& out, int& interfaceIndex,
                   const std::atomic<bool>&, time_point deadline) override {
        if (FetchReply(requestId, out, interfaceIndex)) {
            return true;
        }
        clock_.AdvanceTo(deadline);
        return false;
    }
    // The request id is ignored and every reply reports interface 0, the only interface
    // InterfaceCount admits.
    bool FetchReply(uint32_t, KdspPacket& out, int& interfaceIndex) override {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        out = queue_.front();
        queue_.pop();
        interfaceIndex = 0;
        return true;
    }
    void ResetReplyEvent() override {}

    std::vector<KdspPacket> cameras;  // set before the send starts

  private:
    test::FakeClock& clock_;
    std::mutex mutex_;
    std::queue<KdspPacket> queue_;
};

class RecordingObserver final : public IMultiSendObserver {
  public:
    // Only the address-check phase is kept, and only its latest done/total pair, so the test sees
    // where that count ended.
    void OnProgress(MultiSendPhase phase, size_t done, size_t total) override {
        if (phase == MultiSendPhase::kAddressCheck) {
            lastCheck = {done, total};
        }
    }
    void OnCameraResult(size_t, MultiCameraResult) override { ++results; }
    void OnFinished(const MultiSendSummary& summary) override { finished = summary; }

    std::pair<size_t, size_t> lastCheck{};
    size_t results = 0;
    std::optional<MultiSendSummary> finished;
};

// Web cameras answer as scripted, in order; what each was sent is kept.
class ScriptedCgi final : public INetworkCgi {
  public:
    explicit ScriptedCgi(std::vector<CgiRun> runs) : runs_(std::move(runs)) {}
    // The n-th call gets the n-th scripted run; past the script every call answers kChanged, so
    // ScriptedCgi({}) lets every web camera succeed. With two runs, a third call returns kChanged.
    CgiRun Run(const NetworkChange& change) override {
        sent.push_back(change);
        return sent.size() <= runs_.size() ? runs_[sent.size() - 1] : CgiRun{CgiResult::kChanged};
    }
    std::vector<NetworkChange> sent;

  private:
    std::vector<CgiRun> runs_;
};

// Answers (in use) the addresses listed, and counts how many probes run at once.
class CountingProbe final : public IAddressProbe {
  public:
    explicit CountingProbe(std::set<uint32_t> inUse = {}, size_t meet = 1)
        : inUse_(std::move(inUse)), meet_(meet) {}
    // Records the address and how many probes are inside at the same moment, then answers Reply
    // only for the addresses given as in use.
    EchoResult Probe(uint32_t address) override {
        std::unique_lock lock(mutex_);
        probed.insert(address);
        // atOnce_ rises before the wait below, so a probe blocked there still counts toward
        // maxAtOnce.
        maxAtOnce = std::max(maxAtOnce, ++atOnce_);
        // The first probes wait for each other: a pool that runs fewer at
        // once than meet shows it as a lower maxAtOnce.
        ++entered_;
        met_.notify_all();
        // Each probe waits until meet_ probes have entered. With meet 3 and a pool of 3, all three
        // are inside together and maxAtOnce reaches 3. The five-second limit keeps a smaller pool
        // from hanging the test; with the default meet of 1, no probe waits.
        met_.wait_for(lock, std::chrono::seconds(5), [this] { return entered_ >= meet_; });
        --atOnce_;
        return inUse_.contains(address) ? EchoResult::Reply : EchoResult::NoReply;
    }
    std::set<uint32_t> probed;
    size_t maxAtOnce = 0;

  private:
    std::set<uint32_t> inUse_;
    size_t meet_;
    std::mutex mutex_;
    std::condition_variable met_;
    size_t atOnce_ = 0;
    size_t entered_ = 0;
};

uint32_t Address(const char* dotted) {
    return *ParseDottedQuad(dotted);
}

class MultiSendTest : public ::testing::Test {
  protected:
    // A listed camera 10.0.0.id and its change to 10.0.1.id; web mode 4 goes by CGI.
    NetworkChange Change(uint8_t id, uint32_t webMode, uint16_t ipType = 0) {
        KdspPacket camera{};
        camera.hdr.kind = 'K';
        camera.hdr.flags = 1;
        camera.info.deviceKey[7] = id;
        camera.info.webMode = webMode;
        camera.info.replyMark = kListedReplyMark;
        camera.info.ipType = ipType;
        camera.info.ipAddress = Address("10.0.0.0") + (uint32_t{id} << 24);
        camera.info.netmask = Address("255.255.255.0");
        camera.info.httpPort = 80;
        // The camera is also put in the device list, where the send and the refresh search look up
        // its row.
        rows.Append({camera, 0});
        NetworkChange change;
        change.row = camera;
        change.image = camera.info;
        change.image.ipAddress = Address("10.0.1.0") + (uint32_t{id} << 24);
        // The tag is the change's index, so summary.results and the tags in cgi.sent line up with
        // positions in changes.
        change.tag = static_cast<uint16_t>(changes.size());
        changes.push_back(change);
        return change;
    }
    // The camera answers the refresh search with what it was sent.
    void AnswersChanged(const NetworkChange& change) {
        // The camera's header with the new image is what the refresh search must see for a
        // kChanged verdict.
        KdspPacket now = change.row;
        now.info = change.image;
        transport.cameras.push_back(now);
    }
    MultiSendSummary Send(IAddressProbe& probe, INetworkCgi& cgi, MultiSendOptions options = {}) {
        // Every send runs on the fixture's fake clock, the same clock the search and transport
        // use, so timeouts pass without real time.
        options.clock = &clock;
        MultiSetupSend send(changes, {client, sockets, rows, search}, observer, options);
        return send.Run(probe, cgi);
    }

    test::FakeClock clock;
    CKdspClient client;  // not started: every set request fails to go out
    InterfaceSockets sockets;
    DeviceList rows;
    AnsweringTransport transport{clock};
    test::SilentObserver searchObserver;
    // The search shares the fixture's transport, device list and clock with every send the tests
    // start.
    DeviceSearch search{transport, rows, searchObserver, clock};
    RecordingObserver observer;
    std::vector<NetworkChange> changes;
};

TEST_F(MultiSendTest, ChecksOnlyChangedStaticAddressesInParallelWithinTheBound) {
    // Eight web cameras. Index 5 keeps its address, index 6 turns DHCP, and index 7's current type
    // 2 takes no change, so five addresses are probed.
    for (uint8_t id = 1; id <= 8; ++id) {
        Change(id, 4);
    }
    changes[5].image.ipAddress = changes[5].row.info.ipAddress;  // unchanged
    changes[6].image.ipType = 17;                                // DHCP with AP
    changes[7].row.info.ipType = 2;                              // takes no change
    // Index 2's new address answers as in use; meet 3 shows whether three probes ever run
    // together.
    CountingProbe probe({changes[2].image.ipAddress}, 3);
    ScriptedCgi cgi({});
    const MultiSendSummary summary = Send(probe, cgi, {3});

    // Exactly 3: the pool reached its bound of 3 and never went over it.
    EXPECT_EQ(probe.maxAtOnce, 3u);
    EXPECT_EQ(probe.probed.size(), 5u);
    // The address-check count ends at 6 of 6, though only five addresses are probed.
    EXPECT_EQ(observer.lastCheck, (std::pair<size_t, size_t>{6, 6}));
    EXPECT_EQ(summary.results[2], MultiCameraResult::kAddressInUse);
    EXPECT_EQ(summary.results[7], MultiCameraResult::kSkipped);
    EXPECT_EQ(cgi.sent.size(), 6u);  // neither the camera in use nor the type 2 one
}

TEST_F(MultiSendTest, WebCamerasGoInOrderAndTheFirstFailureStopsTheRest) {
    AnswersChanged(Change(1, 4));
    Change(2, 2);
    Change(3, 4);
    Change(4, 0);  // by KDSP, which cannot go out here
    CountingProbe probe;
    // The first CGI call succeeds and the second is refused with HTTP status 500.
    ScriptedCgi cgi({{CgiResult::kChanged}, {CgiResult::kRefused, 500}});
    const MultiSendSummary summary = Send(probe, cgi);

    // Camera 2, with web mode 2, still goes by CGI; camera 3 is never sent because the refusal
    // before it ends the web sends.
    ASSERT_EQ(cgi.sent.size(), 2u);
    EXPECT_EQ(cgi.sent[0].tag, 0);
    EXPECT_EQ(cgi.sent[1].tag, 1);
    EXPECT_EQ(summary.results, (std::vector<MultiCameraResult>{
                                   MultiCameraResult::kChanged, MultiCameraResult::kCgiFailed,
                                   MultiCameraResult::kNotSent, MultiCameraResult::kSendFailed}));
    // cgiFailure holds the index of the failed camera, and cgiFailureRun holds its run.
    EXPECT_EQ(summary.cgiFailure, 1u);
    EXPECT_EQ(summary.cgiFailureRun.status, 500);
    // The refused camera's row is marked AuthFailed in the device list.
    EXPECT_EQ(GetRowStatus(rows.Row(1)->packet.info), RowStatus::AuthFailed);
    EXPECT_EQ(observer.finished->results, summary.results);

    const auto lines = MultiSendSummaryLines(summary, changes);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].key, MessageKey("MultiSetupChanged"));
    // 1 of 4 cameras changed.
    EXPECT_EQ(lines[0].arguments, (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(lines[1].key, MessageKey("MultiSetupSendFailed"));
    EXPECT_EQ(lines[2].key, MessageKey("MultiSetupCgiFailed"));
    EXPECT_EQ(lines[2].arguments, (std::vector<std::string>{"000000000002 (10.0.0.2)", "1"}));
}

TEST_F(MultiSendTest, AnUnauthorizedWebServerIsAPasswordRefusal) {
    Change(1, 4);
    CountingProbe probe;
    ScriptedCgi cgi({{CgiResult::kRefused, 401}});
    // Status 401 gives kPasswordRefused, while status 500 gives kCgiFailed.
    EXPECT_EQ(Send(probe, cgi).results[0], MultiCameraResult::kPasswordRefused);
}

TEST_F(MultiSendTest, AWebCameraGetsTheNewPortOnlyFrom443) {
    Change(1, 4);
    changes[0].image.httpPort = 88;
    Change(2, 4);
    changes[1].image.httpPort = 8443;
    CountingProbe probe;
    ScriptedCgi cgi({});
    MultiSetupSend send(changes, {client, sockets, rows, search}, observer, {.clock = &clock});
    send.Run(probe, cgi);
    ASSERT_EQ(cgi.sent.size(), 2u);
    // The change to 88 goes out as the camera's current 80, but 8443 goes out as typed.
    EXPECT_EQ(cgi.sent[0].image.httpPort, 80);
    EXPECT_EQ(cgi.sent[1].image.httpPort, 8443);
    // Changes() keeps 80 too, so the camera is looked for with the port it still has.
    EXPECT_EQ(send.Changes()[0].image.httpPort, 80);  // expected back as it was
}

TEST_F(MultiSendTest, AllByKdspAsksNoWebServerAndKeepsTheTypedPort) {
    Change(1, 4);
    changes[0].image.httpPort = 88;
    Change(2, 2);
    CountingProbe probe;
    ScriptedCgi cgi({});
    MultiSetupSend send(changes, {client, sockets, rows, search}, observer,
                        {.clock = &clock, .allByKdsp = true});
    const MultiSendSummary summary = send.Run(probe, cgi);
    // With allByKdsp no web request is made, even for the web mode 4 camera.
    EXPECT_TRUE(cgi.sent.empty());
    // Both went the KDSP way, which cannot go out here.
    EXPECT_EQ(summary.results, (std::vector<MultiCameraResult>{MultiCameraResult::kSendFailed,
                                                               MultiCameraResult::kSendFailed}));
    // The typed 88 survives into Changes(), unlike the web-only case above.
    EXPECT_EQ(send.Changes()[0].image.httpPort, 88);
}

TEST_F(MultiSendTest, ACameraNotBackWithTheNewValuesIsNamed) {
    const NetworkChange back = Change(1, 4);
    AnswersChanged(back);
    // Answering with the old values counts as not back, the same as never answering.
    transport.cameras.push_back(Change(2, 4).row);  // answers, but unchanged
    Change(3, 4);                                   // never answers
    CountingProbe probe;
    ScriptedCgi cgi({});
    const MultiSendSummary summary = Send(probe, cgi);
    EXPECT_EQ(summary.results, (std::vector<MultiCameraResult>{MultiCameraResult::kChanged,
                                                               MultiCameraResult::kNotBack,
                                                               MultiCameraResult::kNotBack}));
    const auto lines = MultiSendSummaryLines(summary, changes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].key, MessageKey("MultiSetupNotBack"));
    // All cameras not back share one line, named by device key and old address and joined by ", ".
    EXPECT_EQ(lines[1].arguments[0], "000000000002 (10.0.0.2), 000000000003 (10.0.0.3)");
}

TEST_F(MultiSendTest, ACancelledSendOnItsWorkerSendsNothingAndStillSummarises) {
    Change(1, 4);
    Change(2, 0);
    CountingProbe probe;
    ScriptedCgi cgi({});
    MultiSetupSend send(changes, {client, sockets, rows, search}, observer, {.clock = &clock});
    // Cancelled before it starts, the worker still runs and reports.
    send.Cancel();
    ASSERT_TRUE(send.Start(probe, cgi));
    // A second Start while the first run is live returns false.
    EXPECT_FALSE(send.Start(probe, cgi));
    // Wait returns only after the worker has finished, so observer.finished is set before it is
    // read.
    send.Wait();
    ASSERT_TRUE(observer.finished);
    EXPECT_TRUE(observer.finished->cancelled);
    EXPECT_EQ(observer.finished->Count(MultiCameraResult::kNotSent), 2u);
    EXPECT_TRUE(cgi.sent.empty());
    EXPECT_TRUE(probe.probed.empty());
    const auto lines = MultiSendSummaryLines(*observer.finished, changes);
    EXPECT_EQ(lines.back().key, MessageKey("MultiSetupCancelled"));
    // The cancelled line carries the count of cameras not sent.
    EXPECT_EQ(lines.back().arguments, (std::vector<std::string>{"2"}));
}

}  // namespace
}  // namespace vistrel
