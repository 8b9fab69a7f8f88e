#include "cli/kdsp_session.h"

#include <cstdio>

#include "platform/network_adapters.h"

namespace vistrel::cli {

void SearchProgress::OnSearchProgress(int percent) {
    if (show_) {
        std::fprintf(stderr, "\rsearching... %3d%%", percent);
    }
}

void SearchProgress::OnSearchFinished(const SearchOutcome& finished) {
    outcome = finished;
    if (show_) {
        std::fprintf(stderr, "\n");
    }
}

std::unique_ptr<KdspSession> OpenKdspSession(const std::vector<std::string>& names,
                                             ISearchObserver& observer, int& exitStatus) {
    auto session = std::make_unique<KdspSession>(observer);
    const auto adapters = ListNetworkAdapters();
    switch (session->Start(adapters, names)) {
        case SessionStart::kUnknownInterface:
            std::fprintf(stderr,
                         "vistrel-cli: interface %s is not usable "
                         "(no such wired or wireless interface with IPv4)\n",
                         session->UnknownInterfaces().front().c_str());
            exitStatus = 2;
            return nullptr;
        case SessionStart::kClientFailed:
            std::fprintf(stderr, "Startup is failed(errcode=%d)\n", session->StartCode());
            if (session->StartCode() == kStartReceivePortBusy) {
                std::fprintf(stderr, "UDP port %u is in use by another program\n",
                             session->Client().clientPort);
            }
            exitStatus = 3;
            return nullptr;
        case SessionStart::kStarted:
            break;
    }
    if (session->Sockets().size() == 0) {
        std::fprintf(stderr, "vistrel-cli: no network interface with an IPv4 address\n");
        exitStatus = 4;
        return nullptr;
    }
    return session;
}

}  // namespace vistrel::cli
