#include "cli/kdsp_session.h"

#include <algorithm>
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
                                             int& exitStatus) {
    const auto adapters = ListNetworkAdapters();
    auto usable = SelectKdspAdapters(adapters);
    if (!names.empty()) {
        for (const std::string& name : names) {
            if (std::none_of(usable.begin(), usable.end(),
                             [&](const auto& a) { return a.name == name; })) {
                std::fprintf(stderr,
                             "vistrel-cli: interface %s is not usable "
                             "(no such wired or wireless interface with IPv4)\n",
                             name.c_str());
                exitStatus = 2;
                return nullptr;
            }
        }
        std::erase_if(usable, [&](const auto& a) {
            return std::find(names.begin(), names.end(), a.name) == names.end();
        });
    }
    if (usable.empty()) {
        std::fprintf(stderr, "vistrel-cli: no network interface with an IPv4 address\n");
        exitStatus = 4;
        return nullptr;
    }

    auto session = std::make_unique<KdspSession>();
    session->client.tagValue = 1;
    session->client.waitSeconds = 10;
    session->client.clientId = KdspHostIdentifier(adapters);
    if (const int code = session->client.Start(); code != kStartOk) {
        std::fprintf(stderr, "Startup is failed(errcode=%d)\n", code);
        if (code == kStartReceivePortBusy) {
            std::fprintf(stderr, "UDP port %u is in use by another program\n",
                         session->client.clientPort);
        }
        exitStatus = 3;
        return nullptr;
    }
    session->sockets = InterfaceSockets::Make(usable);
    session->transport = std::make_unique<KdspSearchTransport>(session->client, session->sockets);
    return session;
}

}  // namespace vistrel::cli
