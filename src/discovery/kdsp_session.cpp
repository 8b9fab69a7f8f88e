/*
 * Wires one KDSP client, the per-interface sockets, the device rows and a search together. The
 * constructor fixes the client's tag and wait. It then builds the transport over the client and
 * the sockets member, and the search over that transport. Start later picks the adapters, starts
 * the client and fills the sockets the transport already refers to.
 */
#include "discovery/kdsp_session.h"

#include <algorithm>

namespace vistrel {

KdspSession::KdspSession(ISearchObserver& observer, Clock& clock, SearchTimings timings) {
    client_.tagValue = kSessionTagValue;
    client_.waitSeconds = kSessionWaitSeconds;
    // The transport reads the sockets when a search runs, so Start may fill them later.
    transport_ = std::make_unique<KdspSearchTransport>(client_, sockets_);
    search_ = std::make_unique<DeviceSearch>(*transport_, rows_, observer, clock, timings);
}

// The search is cancelled and destroyed before the client stops, so no search thread can still use
// the transport or the client. The sockets close afterwards, when the members are destroyed.
KdspSession::~KdspSession() {
    search_->Cancel();
    search_.reset();
    client_.Stop();
}

SessionStart KdspSession::Start(const std::vector<NetworkAdapter>& adapters,
                                const std::vector<std::string>& interfaceNames) {
    auto usable = SelectKdspAdapters(adapters);
    unknown_.clear();
    // Any requested name that is not a usable adapter refuses the start before the client runs,
    // and unknown_ keeps every such name.
    for (const std::string& name : interfaceNames) {
        if (std::none_of(usable.begin(), usable.end(),
                         [&](const NetworkAdapter& a) { return a.name == name; })) {
            unknown_.push_back(name);
        }
    }
    if (!unknown_.empty()) {
        return SessionStart::kUnknownInterface;
    }
    // An empty name list keeps every usable adapter.
    if (!interfaceNames.empty()) {
        std::erase_if(usable, [&](const NetworkAdapter& a) {
            return std::find(interfaceNames.begin(), interfaceNames.end(), a.name) ==
                   interfaceNames.end();
        });
    }
    // The client id comes from every adapter passed in, not only from the usable ones.
    client_.clientId = KdspHostIdentifier(adapters);
    startCode_ = client_.Start();
    if (startCode_ != kStartOk) {
        return SessionStart::kClientFailed;
    }
    // Sockets are made only after the client has started; on a failed start they keep their
    // previous contents.
    sockets_ = InterfaceSockets::Make(usable);
    return SessionStart::kStarted;
}

}  // namespace vistrel
