/*
 * Supports a KDSP search from the command line. SearchProgress keeps the search's outcome and can
 * draw a live percent on stderr, ParsePassesOption reads --passes, and OpenKdspSession starts a
 * session or prints why it cannot and sets an exit status. A command parses the passes, opens a
 * session with an observer, searches through it, and finds the result in the observer once the
 * search finishes.
 */
#include "cli/kdsp_session.h"

#include <cstdio>

#include "frontend/app_texts.h"
#include "platform/network_adapters.h"
#include "platform/number_text.h"

namespace vistrel::cli {

void SearchProgress::OnSearchProgress(int percent) {
    if (show_) {
        // "\r" returns to the start of the line, so each percent overwrites the last; %3d keeps
        // the width fixed, as "  5%" then " 40%".
        std::fprintf(stderr, "\rsearching... %3d%%", percent);
    }
}

void SearchProgress::OnSearchFinished(const SearchOutcome& finished) {
    outcome = finished;
    if (show_) {
        // Ends the progress line, so later stderr output starts on a fresh line.
        std::fprintf(stderr, "\n");
    }
}

std::optional<int> ParsePassesOption(const CliArgs& args, std::string& error) {
    const auto text = args.Value("--passes");
    if (!text) {
        // Without the option, the search makes the full number of passes.
        return kMaxSearchPasses;
    }
    // Both ends are included: "1" and kMaxSearchPasses pass, while "0" is refused.
    const auto passes = ParseInteger(*text, 1, kMaxSearchPasses);
    if (!passes) {
        error = "--passes takes a number from 1 to " + std::to_string(kMaxSearchPasses);
        return std::nullopt;
    }
    return static_cast<int>(*passes);
}

std::unique_ptr<KdspSession> OpenKdspSession(const std::vector<std::string>& names, int fullPasses,
                                             ISearchObserver& observer, int& exitStatus) {
    SearchTimings timings;
    timings.fullPasses = fullPasses;
    auto session = std::make_unique<KdspSession>(observer, RealClock(), timings);
    const auto adapters = ListNetworkAdapters();
    // Each outcome other than kStarted sets its own exit status (2 or 3) and returns null. For
    // unknown interfaces, only the first name is printed.
    switch (session->Start(adapters, names)) {
        case SessionStart::kUnknownInterface:
            std::fprintf(stderr,
                         "vistrel-cli: interface %s is not usable "
                         "(no such wired or wireless interface with IPv4)\n",
                         session->UnknownInterfaces().front().c_str());
            exitStatus = 2;
            return nullptr;
        case SessionStart::kClientFailed:
            std::fprintf(stderr, "%s\n", StartupFailedText(session->StartCode()).c_str());
            if (session->StartCode() == kStartReceivePortBusy) {
                std::fprintf(stderr, "UDP port %u is in use by another program\n",
                             session->Client().clientPort);
            }
            exitStatus = 3;
            return nullptr;
        case SessionStart::kStarted:
            break;
    }
    // A session that started can still have no sockets, which gives exit status 4.
    if (session->Sockets().size() == 0) {
        std::fprintf(stderr, "vistrel-cli: no network interface with an IPv4 address\n");
        exitStatus = 4;
        return nullptr;
    }
    return session;
}

}  // namespace vistrel::cli
