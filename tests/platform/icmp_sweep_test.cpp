// The concurrent ICMP sweep against a private link: a neighbour and the
// station's own address answer, an unused address on the link stays silent,
// an address without a route is never called free, and a cancel ends the
// sweep at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>

#include "lab_network.h"
#include "platform/icmp_sweep.h"

namespace vistrel {
namespace {

// Returns the address in network byte order, as inet_pton stores it. Text that does not parse
// leaves the address zero.
uint32_t Ip(const std::string& text) {
    in_addr addr{};
    inet_pton(AF_INET, text.c_str(), &addr);
    return addr.s_addr;
}

// Timings given in SweepTimings field order; the tests below also pass their own values in the
// same braced form.
constexpr SweepTimings kQuick{std::chrono::milliseconds(200), 3, 1024};

class IcmpSweepLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::InLab()) {
            GTEST_SKIP() << "needs the lab namespace (scripts/lab-run)";
        }
        station = lab.AddHost("sweepstation");
        const std::string peer = lab.AddHost("sweeppeer");
        lab.Link(station, "10.61.0.1/24", peer, "10.61.0.2/24");
    }

    test::LabNetwork lab;
    std::string station;
};

TEST_F(IcmpSweepLab, SettlesEachAddressAndReportsProgress) {
    const std::vector<uint32_t> addresses = {Ip("10.61.0.2"), Ip("10.61.0.3"), Ip("10.61.0.1"),
                                             Ip("127.0.0.1"), Ip("10.62.0.9")};
    std::vector<size_t> progress;
    SweepResult result;
    lab.RunIn(station, [&] {
        ASSERT_TRUE(IcmpSweepReady());
        CancelToken cancel;
        result = IcmpSweep(
            addresses, cancel,
            [&](size_t done, size_t total) {
                EXPECT_EQ(total, addresses.size());
                progress.push_back(done);
            },
            kQuick);
    });
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.icmpUnavailable);
    EXPECT_EQ(result.outcomes,
              (std::vector<SweepOutcome>{SweepOutcome::Answered, SweepOutcome::Free,
                                         SweepOutcome::Answered, SweepOutcome::Answered,
                                         SweepOutcome::Unavailable}));
    // The progress callback runs once per settled address with a rising done count and the full
    // total.
    EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 4, 5}));
}

TEST_F(IcmpSweepLab, AWholeSubnetAtOnceAndOneAtATimeAgree) {
    // Sequential echoes would take minutes here; the sweep takes three timeouts.
    std::vector<uint32_t> subnet;
    // Hosts are listed from 254 down, so .2 and .1 are the last two entries; those are the only
    // used ones, as the loop below expects.
    for (int host = 254; host >= 1; --host) {
        subnet.push_back(Ip("10.61.0." + std::to_string(host)));
    }
    SweepResult whole, single;
    lab.RunIn(station, [&] {
        CancelToken cancel;
        whole = IcmpSweep(subnet, cancel, {}, kQuick);
        // The last four addresses (.4, .3, .2, .1), swept again with other timings, must give the
        // same answers as the whole-subnet sweep.
        const std::vector<uint32_t> few(subnet.end() - 4, subnet.end());
        single = IcmpSweep(few, cancel, {}, {std::chrono::milliseconds(100), 2, 1});
    });
    ASSERT_EQ(whole.outcomes.size(), subnet.size());
    for (size_t i = 0; i < subnet.size(); ++i) {
        const bool used = i >= subnet.size() - 2;  // .2 and .1
        EXPECT_EQ(whole.outcomes[i], used ? SweepOutcome::Answered : SweepOutcome::Free) << i;
    }
    EXPECT_EQ(single.outcomes,
              (std::vector<SweepOutcome>{SweepOutcome::Free, SweepOutcome::Free,
                                         SweepOutcome::Answered, SweepOutcome::Answered}));
}

TEST_F(IcmpSweepLab, CancelEndsPromptlyAndLeavesNothingFree) {
    const std::vector<uint32_t> silent = {Ip("10.61.0.7"), Ip("10.61.0.8"), Ip("10.61.0.2")};
    SweepResult result;
    std::chrono::steady_clock::duration took{};
    lab.RunIn(station, [&] {
        CancelToken cancel;
        // The neighbour's answer is the first thing settled; the user cancels then.
        const auto start = std::chrono::steady_clock::now();
        // The callback cancels at the first settled address, which is the neighbour's answer. With
        // a 30-second timeout the silent addresses would otherwise keep the sweep waiting, so
        // finishing under 5 seconds shows the cancel ends it at once.
        result = IcmpSweep(silent, cancel, [&](size_t, size_t) { cancel.Cancel(); },
                           {std::chrono::seconds(30), 3, 1024});
        took = std::chrono::steady_clock::now() - start;
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_LT(took, std::chrono::seconds(5));
    // Addresses left unsettled by the cancel come back Unavailable, never Free.
    EXPECT_EQ(result.outcomes,
              (std::vector<SweepOutcome>{SweepOutcome::Unavailable, SweepOutcome::Unavailable,
                                         SweepOutcome::Answered}));
}

}  // namespace
}  // namespace vistrel
