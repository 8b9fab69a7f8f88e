#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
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

// A full search's passes; fewer find the cameras of a small network sooner.
inline constexpr int kMaxSearchPasses = SearchTimings{}.fullPasses;

// --passes N, 1 to kMaxSearchPasses; kMaxSearchPasses when not given.
std::optional<int> ParsePassesOption(const CliArgs& args, std::string& error);

// Starts a session on the usable interfaces (only those named, when names is
// not empty) whose full search makes fullPasses passes. Prints why and returns
// null when it cannot.
std::unique_ptr<KdspSession> OpenKdspSession(const std::vector<std::string>& names, int fullPasses,
                                             ISearchObserver& observer, int& exitStatus);

}  // namespace vistrel::cli
