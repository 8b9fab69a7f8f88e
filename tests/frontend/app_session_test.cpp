// The application's session hands search reports to the window of the moment.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "frontend/app_session.h"

namespace vistrel {
namespace {

class CountingObserver final : public ISearchObserver {
  public:
    void OnSearchProgress(int percent) override { progress.push_back(percent); }
    void OnSearchCount(int) override { ++counts; }
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome&) override { ++finished; }
    std::vector<int> progress;
    int counts = 0;
    int finished = 0;
};

// A search without sockets hears nothing and ends after its short passes.
void SearchOnce(AppSession& session) {
    ASSERT_TRUE(session.Kdsp().Search().StartFullSearch());
    session.Kdsp().Search().Wait();
}

TEST(AppSession, SearchReportsGoToTheObserverOfTheMomentOrNowhere) {
    SearchTimings quick;
    quick.fullPasses = 2;
    quick.fullPassTime = std::chrono::milliseconds(1);
    quick.finishPause = std::chrono::milliseconds(0);
    AppSession session(quick);
    CountingObserver first, second;

    session.ReportSearchesTo(&first);
    SearchOnce(session);
    EXPECT_EQ(first.finished, 1);
    EXPECT_EQ(first.counts, 1);
    EXPECT_EQ(first.progress, (std::vector<int>{40, 80, 100}));

    session.ReportSearchesTo(nullptr);
    SearchOnce(session);  // nobody watches: the search still runs to its end
    session.ReportSearchesTo(&second);
    SearchOnce(session);
    EXPECT_EQ(first.finished, 1);
    EXPECT_EQ(second.finished, 1);
}

}  // namespace
}  // namespace vistrel
