#pragma once

// The KDSP session of the window program. The application object keeps it for
// the whole run; the main window, made after it and gone before it, shows its
// searches while it lives.

#include <atomic>

#include "discovery/kdsp_session.h"

namespace vistrel {

class AppSession {
  public:
    explicit AppSession(SearchTimings timings = {}, Clock& clock = RealClock())
        : kdsp_(relay_, clock, timings) {}
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    KdspSession& Kdsp() { return kdsp_; }
    // Where search reports go from now on; null drops them. Changed only while
    // no search runs: the search thread reads it.
    void ReportSearchesTo(ISearchObserver* observer) { relay_.target = observer; }

  private:
    // Hands each report to the observer of the moment.
    class Relay final : public ISearchObserver {
      public:
        void OnSearchProgress(int percent) override;
        void OnSearchCount(int listed) override;
        void OnRowAdded(size_t row) override;
        void OnRowUpdated(size_t row) override;
        void OnSearchFinished(const SearchOutcome& outcome) override;
        std::atomic<ISearchObserver*> target{nullptr};
    };

    Relay relay_;  // before the session that reports to it
    KdspSession kdsp_;
};

}  // namespace vistrel
