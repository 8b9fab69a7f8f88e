/*
 * Drives DeviceSearch through full and refresh searches against a scripted transport and a fake
 * clock, so pass counts, progress and elapsed time can be checked exactly. Harness wires a
 * FakeClock, a ScriptedTransport, a DeviceList and a RecordingObserver into one DeviceSearch. A
 * test builds it with one reply list per pass, may set filters, rows or pending keys, starts a
 * search and waits for it, then reads the observer and the rows. The transport queues a pass's
 * replies when that pass's request goes out on interface 0. A wait that finds the queue empty
 * moves the clock straight to its deadline, so time advances only by whole pass deadlines. The
 * DeviceList tests use the list directly, with no search.
 */
#include "discovery/device_search.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "discovery/device_row_format.h"
#include "fake_clock.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

// Builds a search reply whose device key has a fixed prefix in bytes 2–4 and the id in byte 7. A
// given MAC string overwrites bytes 2–7 with its twelve hex digits, two per byte. For example,
// "0B0000000001" gives 0B 00 00 00 00 01, which falls outside the 0A1B2C prefix; bytes 0 and 1
// stay zero.
KdspPacket Camera(uint8_t id, const char* ip = "10.0.0.1", const char* mac = nullptr) {
    KdspPacket p{};
    p.hdr.magic[0] = 'S';
    p.hdr.magic[1] = 'F';
    p.hdr.kind = 'K';
    p.hdr.op = kOpSearchReply;
    p.info.deviceKey[2] = 0x0A;
    p.info.deviceKey[3] = 0x1B;
    p.info.deviceKey[4] = 0x2C;
    p.info.deviceKey[7] = id;
    if (mac != nullptr) {
        sscanf(mac, "%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx", &p.info.deviceKey[2], &p.info.deviceKey[3],
               &p.info.deviceKey[4], &p.info.deviceKey[5], &p.info.deviceKey[6],
               &p.info.deviceKey[7]);
    }
    // inet_pton stores the address in network byte order, which is the form the IP filter bounds
    // are given in below.
    inet_pton(AF_INET, ip, &p.info.ipAddress);
    // Only this mark makes a reply listable: a reply carrying '1' instead is never added as a row.
    p.info.replyMark = '3';
    return p;
}

// Replies scripted per pass; a wait with nothing queued lets the pass's time run out.
class ScriptedTransport final : public ISearchTransport {
  public:
    // passes[i] holds the replies released when pass i's request is sent; interfaces sets how many
    // interfaces the search sends on per pass.
    ScriptedTransport(test::FakeClock& clock, std::vector<std::vector<KdspPacket>> passes,
                      size_t interfaces = 1)
        : clock_(clock), script_(std::move(passes)), interfaces_(interfaces) {}

    size_t InterfaceCount() const override { return interfaces_; }
    bool SendSearch(size_t interface, uint32_t, std::span<const uint8_t> keys) override {
        std::lock_guard lock(mutex_);
        sentKeys.emplace_back(keys.begin(), keys.end());
        // Only a send on interface 0 loads a pass, so with two interfaces each pass's replies are
        // queued once rather than once per interface.
        if (interface == 0 && pass_ < script_.size()) {
            queue_.insert(queue_.end(), script_[pass_].begin(), script_[pass_].end());
        }
        // pass_ counts sends on interface 0, that is, passes started. The cancel check runs after
        // the increment, so the default cancelAtPass of 0 never fires. A value of 2 raises the
        // search's flag as the second pass's request goes out.
        pass_ += interface == 0 ? 1 : 0;
        if (cancelAtPass == pass_ && cancel_ != nullptr) {
            *cancel_ = true;
        }
        return true;
    }
    bool WaitReply(uint32_t, KdspPacket& out, int&, const std::atomic<bool>& cancel,
                   time_point deadline) override {
        // Keeps the search's cancel flag so SendSearch can raise it later; the flag is only known
        // after the first wait, and the const_cast lets the script write to it.
        cancel_ = const_cast<std::atomic<bool>*>(&cancel);
        if (Pop(out)) {
            return true;
        }
        // With nothing queued, the wait jumps the fake clock to its deadline and reports no reply.
        // Each silent wait therefore costs exactly the rest of its pass.
        clock_.AdvanceTo(deadline);
        return false;
    }
    // Draws from the same queue as WaitReply but never moves the clock.
    bool FetchReply(uint32_t, KdspPacket& out, int&) override { return Pop(out); }
    void ResetReplyEvent() override {}

    // The key bytes of every SendSearch call, in call order across interfaces.
    std::vector<std::vector<uint8_t>> sentKeys;
    size_t cancelAtPass = 0;

  private:
    bool Pop(KdspPacket& out) {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        out = queue_.front();
        queue_.pop_front();
        return true;
    }

    test::FakeClock& clock_;
    std::vector<std::vector<KdspPacket>> script_;
    size_t interfaces_;
    size_t pass_ = 0;
    // Replies of loaded passes not yet taken; anything unread carries over into later passes.
    std::deque<KdspPacket> queue_;
    std::mutex mutex_;
    std::atomic<bool>* cancel_ = nullptr;
};

// Records every callback in arrival order; finished counts OnSearchFinished calls, so a test can
// show that a search never reported an end.
class RecordingObserver final : public ISearchObserver {
  public:
    void OnSearchProgress(int percent) override { progress.push_back(percent); }
    void OnSearchCount(int listed) override { counts.push_back(listed); }
    void OnRowAdded(size_t row) override { added.push_back(row); }
    void OnRowUpdated(size_t row) override { updated.push_back(row); }
    void OnSearchFinished(const SearchOutcome& o) override {
        outcome = o;
        ++finished;
    }
    std::vector<int> progress, counts;
    std::vector<size_t> added, updated;
    SearchOutcome outcome;
    int finished = 0;
};

// Members are built in declaration order, so the clock, transport, rows and observer exist before
// the search that takes references to them.
struct Harness {
    explicit Harness(std::vector<std::vector<KdspPacket>> passes, size_t interfaces = 1)
        : transport(clock, std::move(passes), interfaces),
          search(transport, rows, observer, clock) {}

    // Takes the start time just before starting, so Elapsed covers only the search. A failed start
    // ends Full at the ASSERT without waiting.
    void Full() {
        start = clock.Now();
        ASSERT_TRUE(search.StartFullSearch());
        search.Wait();
    }
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start);
    }
    // Dereferences the row pointer, so the row must exist.
    RowStatus Status(size_t row) const { return GetRowStatus(rows.Row(row)->packet.info); }

    test::FakeClock clock;
    ScriptedTransport transport;
    DeviceList rows;
    RecordingObserver observer;
    DeviceSearch search;
    Clock::time_point start;
};

// Three cameras in the first pass and silence in the second give progress 16, then 32, then 100 at
// the end. Counts start at 0 and rise by one per new camera. The elapsed 9500 ms is 2 × 4500 ms
// plus a 500 ms closing pause.
TEST(FullSearch, EndsAfterThePassWithoutRepliesAndItsTimeIsADeadline) {
    Harness h({{Camera(1), Camera(2), Camera(3)}, {}});
    h.Full();
    EXPECT_EQ(h.observer.progress, (std::vector<int>{16, 32, 100}));
    EXPECT_EQ(h.observer.outcome.passes, 2);
    EXPECT_EQ(h.observer.outcome.counts.found, 3);
    EXPECT_EQ(h.observer.counts, (std::vector<int>{0, 1, 2, 3}));
    // Two passes of 4.5 s and the closing pause; no wait runs past its pass.
    EXPECT_EQ(h.Elapsed(), 9500ms);
    EXPECT_FALSE(h.search.Searching());
}

// A first pass that heard nothing is retried. Lost replies give three passes (empty, one camera,
// empty), while no camera at all gives two silent passes and the same 9500 ms.
TEST(FullSearch, AFirstPassThatHeardNothingIsTriedOnceMore) {
    // Lost requests: the cameras answer only the second pass.
    Harness lost({{}, {Camera(1)}, {}});
    lost.Full();
    EXPECT_EQ(lost.observer.outcome.passes, 3);
    EXPECT_EQ(lost.observer.outcome.counts.found, 1);
    // No camera at all: two passes, then the search ends.
    Harness none({});
    none.Full();
    EXPECT_EQ(none.observer.outcome.passes, 2);
    EXPECT_EQ(none.Elapsed(), 9500ms);
    // Filtered cameras were heard: no second try.
    Harness filtered({{Camera(1, "10.0.0.1", "0B0000000001")}, {Camera(2)}});
    filtered.search.filter.macFilterOn = true;
    filtered.search.filter.macPrefix = "0A1B2C";
    filtered.Full();
    EXPECT_EQ(filtered.observer.outcome.passes, 1);
}

// With two interfaces, sentKeys holds pass 1 on interfaces 0 and 1, then pass 2 on both. Pass 2
// carries the two listed cameras' 8-byte keys: 16 bytes, with ids 1 and 2 at bytes 7 and 15.
TEST(FullSearch, FirstPassSendsNoKeysAndLaterPassesTheListedCameras) {
    Harness h({{Camera(1), Camera(2)}, {}}, 2);
    h.Full();
    ASSERT_EQ(h.transport.sentKeys.size(), 4u);  // two interfaces, two passes
    EXPECT_TRUE(h.transport.sentKeys[0].empty());
    EXPECT_TRUE(h.transport.sentKeys[1].empty());
    EXPECT_EQ(h.transport.sentKeys[2].size(), 16u);
    EXPECT_EQ(h.transport.sentKeys[2][7], 1);
    EXPECT_EQ(h.transport.sentKeys[2][15], 2);
}

TEST(FullSearch, ACameraAnsweringTwiceIsListedOnce) {
    // Seven bytes copy "second" together with its terminator.
    KdspPacket renamed = Camera(1);
    std::memcpy(renamed.info.serverName, "second", 7);
    Harness h({{Camera(1), renamed}, {}});
    h.Full();
    ASSERT_EQ(h.rows.Size(), 1u);
    EXPECT_EQ(h.observer.updated, (std::vector<size_t>{0}));
    EXPECT_EQ(FieldText(h.rows.Row(0)->packet.info.serverName), "second");
}

// Camera(9) is listed before the search but never answers, so it ends TimedOut while the answering
// camera is Found. The total counts both rows.
TEST(FullSearch, SilentListedCamerasTimeOut) {
    Harness h({{Camera(1)}, {}});
    h.rows.Append(DeviceRow{Camera(9), 0});
    h.Full();
    EXPECT_EQ(h.Status(0), RowStatus::TimedOut);
    EXPECT_EQ(h.Status(1), RowStatus::Found);
    EXPECT_EQ(h.observer.outcome.counts.timedOut, 1);
    EXPECT_EQ(h.observer.outcome.counts.total, 2);
}

// A set reply carrying the refused address marks row 0 AuthFailed, yet the shown IP keeps the
// listed 10.0.0.7. ApplySetReply returns the row it touched.
TEST(DeviceList, RefusedPasswordMarksTheRowAndLaterRepliesKeepTheMark) {
    DeviceList rows;
    rows.Append(DeviceRow{Camera(1, "10.0.0.7"), 0});
    KdspPacket refused = Camera(1);
    refused.hdr.op = kOpSetReply;
    refused.info.ipAddress = kAuthRefusedAddress;
    ASSERT_EQ(rows.ApplySetReply(refused), 0u);
    EXPECT_EQ(ShownIpText(rows.Row(0)->packet.info), "10.0.0.7");
    EXPECT_EQ(GetRowStatus(rows.Row(0)->packet.info), RowStatus::AuthFailed);

    size_t row = 99;
    // A later search reply from the refused camera updates its row without clearing the mark or
    // replacing its shown address.
    EXPECT_EQ(rows.MergeSearchReply(refused, 0, SearchFilter{}, row), MergeResult::Updated);
    EXPECT_EQ(GetRowStatus(rows.Row(0)->packet.info), RowStatus::AuthFailed);
    EXPECT_EQ(ShownIpText(rows.Row(0)->packet.info), "10.0.0.7");

    KdspPacket other = Camera(2);
    other.hdr.op = kOpSetReply;
    other.info.ipAddress = kAuthRefusedAddress;
    EXPECT_EQ(rows.ApplySetReply(other), 1u);  // unknown camera: a new row
    EXPECT_EQ(GetRowStatus(rows.Row(1)->packet.info), RowStatus::AuthFailed);
    // Camera(3) carries the search-reply op, not a refusal, so no row is touched and the total
    // stays 2.
    EXPECT_FALSE(rows.ApplySetReply(Camera(3)).has_value());  // an accepted set changes nothing
    EXPECT_EQ(rows.Counts().total, 2);
}

// MarkStatus finds the row by device key, not by position. After Clear and refill, camera 1 sits
// at place 1. The marked row is returned, and an unknown key returns no value.
TEST(DeviceList, MarkStatusFindsTheCameraByKeyWhateverItsPlace) {
    DeviceList rows;
    rows.Append(DeviceRow{Camera(1, "10.0.0.1"), 0});
    // Cleared and filled again in between: place 0 now holds another camera.
    rows.Clear();
    rows.Append(DeviceRow{Camera(2, "10.0.0.2"), 0});
    rows.Append(DeviceRow{Camera(1, "10.0.0.1"), 0});
    const auto marked = rows.MarkStatus(Camera(1).info, RowStatus::AuthFailed);
    ASSERT_TRUE(marked.has_value());
    EXPECT_TRUE(SameDeviceKey(marked->packet.info, Camera(1).info));
    EXPECT_EQ(GetRowStatus(rows.Row(1)->packet.info), RowStatus::AuthFailed);
    EXPECT_EQ(GetRowStatus(rows.Row(0)->packet.info), RowStatus::Found);
    EXPECT_FALSE(rows.MarkStatus(Camera(3).info, RowStatus::AuthFailed).has_value());
}

TEST(FullSearch, RepliesNotMarkedForListingAreNeverListed) {
    KdspPacket unmarked = Camera(5);
    unmarked.info.replyMark = '1';
    Harness h({{unmarked}, {}});
    h.Full();
    EXPECT_EQ(h.rows.Size(), 0u);
    EXPECT_EQ(h.observer.outcome.passes, 1);
}

// The prefix is matched against the key as upper-case hex text. A lower-case prefix therefore
// lists nothing, and a three-digit prefix such as 0A1 matches 0A1FFF.
TEST(FullSearch, FiltersApplyToNewCamerasOnly) {
    struct Case {
        const char* prefix;
        const char* mac;
        bool listed;
    };
    const Case cases[] = {{"0A1B2C", "0A1B2C000001", true},
                          {"0A1B2C", "0A1B2D000001", false},
                          {"0a1b2c", "0A1B2C000001", false},
                          {"0A1", "0A1FFF000001", true}};
    for (const Case& c : cases) {
        Harness h({{Camera(0, "10.0.0.1", c.mac)}, {}});
        h.search.filter.macFilterOn = true;
        h.search.filter.macPrefix = c.prefix;
        h.Full();
        EXPECT_EQ(h.rows.Size(), c.listed ? 1u : 0u) << c.prefix << " " << c.mac;
    }

    Harness h({{Camera(1, "192.168.0.20"), Camera(2, "192.168.1.5"), Camera(3, "192.168.0.9"),
                Camera(4, "192.168.0.10")},
               {}});
    h.rows.Append(DeviceRow{Camera(2, "192.168.1.5"), 0});
    h.search.filter.ipFilterOn = true;
    inet_pton(AF_INET, "192.168.0.10", &h.search.filter.ipFrom);
    inet_pton(AF_INET, "192.168.0.20", &h.search.filter.ipTo);
    h.Full();
    ASSERT_EQ(h.rows.Size(), 3u);  // the listed camera outside the range is still updated
    EXPECT_EQ(h.Status(0), RowStatus::Found);
    EXPECT_EQ(h.rows.Row(1)->packet.info.deviceKey[7], 1);
    EXPECT_EQ(h.rows.Row(2)->packet.info.deviceKey[7], 4);
}

// The flag is raised as the second pass's request goes out. The search then reports cancelled
// after two passes, and progress never reaches 100.
TEST(FullSearch, CancelEndsWithoutFurtherPassesOrFullProgress) {
    Harness h({{Camera(1)}, {Camera(2)}, {Camera(3)}});
    h.transport.cancelAtPass = 2;
    h.Full();
    EXPECT_TRUE(h.observer.outcome.cancelled);
    EXPECT_EQ(h.observer.outcome.passes, 2);
    EXPECT_EQ(h.observer.progress, (std::vector<int>{16, 32}));
}

// Cameras 1 and 2 are pending. Camera 1 answers in pass 1, camera 7 (not pending) in pass 2, and
// camera 2 in pass 3, after which the search stops. Progress repeats 80 for the pass that removed
// nothing new from its count, then reports 100.
TEST(RefreshSearch, StopsOnceEveryChangedCameraAnswered) {
    Harness h({{Camera(1)}, {Camera(7)}, {Camera(2)}, {}});
    h.rows.Append(DeviceRow{Camera(1), 0});
    h.rows.Append(DeviceRow{Camera(2), 0});
    h.search.Pending().Add(std::span<const uint8_t, 8>(Camera(1).info.deviceKey, 8));
    h.search.Pending().Add(std::span<const uint8_t, 8>(Camera(2).info.deviceKey, 8));
    ASSERT_TRUE(h.search.StartRefreshSearch(42));
    h.search.Wait();
    EXPECT_EQ(h.observer.outcome.passes, 3);
    EXPECT_FALSE(h.observer.outcome.pendingTimedOut);
    EXPECT_EQ(h.observer.progress, (std::vector<int>{40, 80, 80, 100}));
    EXPECT_EQ(h.search.Pending().Count(), 0u);
}

// Camera 2 never answers, so the refresh runs all 18 passes of 2000 ms each plus the 500 ms pause.
// It reports a pending timeout and still empties the pending set.
TEST(RefreshSearch, RunsOutOfPassesWhenACameraNeverReturns) {
    Harness h({{Camera(1)}});
    h.search.Pending().Add(std::span<const uint8_t, 8>(Camera(1).info.deviceKey, 8));
    h.search.Pending().Add(std::span<const uint8_t, 8>(Camera(2).info.deviceKey, 8));
    h.start = h.clock.Now();
    ASSERT_TRUE(h.search.StartRefreshSearch(42));
    h.search.Wait();
    EXPECT_EQ(h.observer.outcome.passes, 18);
    EXPECT_TRUE(h.observer.outcome.pendingTimedOut);
    EXPECT_EQ(h.search.Pending().Count(), 0u);
    EXPECT_EQ(h.Elapsed(), 18 * 2000ms + 500ms);
}

// With an empty pending set the refresh refuses to start, and no finish is ever reported.
TEST(RefreshSearch, NeverStartsWithNothingPending) {
    Harness h({});
    EXPECT_FALSE(h.search.StartRefreshSearch(42));
    EXPECT_EQ(h.observer.finished, 0);
}

}  // namespace
}  // namespace vistrel
