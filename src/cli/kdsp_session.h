#pragma once

#include <memory>
#include <string>
#include <vector>

#include "discovery/device_search.h"
#include "discovery/kdsp_session.h"

namespace vistrel::cli {

// Keeps a search's outcome and, when asked, shows its progress on stderr
// (stdout stays the result).
class SearchProgress final : public ISearchObserver {
  public:
    explicit SearchProgress(bool show) : show_(show) {}
    void OnSearchProgress(int percent) override;
    void OnSearchCount(int) override {}
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome& outcome) override;
    SearchOutcome outcome;

  private:
    bool show_;
};

// Starts a session on the usable interfaces (only those named, when names is
// not empty). Prints why and returns null when it cannot.
std::unique_ptr<KdspSession> OpenKdspSession(const std::vector<std::string>& names,
                                             ISearchObserver& observer, int& exitStatus);

}  // namespace vistrel::cli
