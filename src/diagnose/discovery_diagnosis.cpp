/*
 * Runs the discovery diagnosis. Describe gathers each adapter's addresses, routes and static use,
 * plus the ICMP socket test and the ping group range. Run() then tests the reply port and starts a
 * KDSP session of its own, while the other Run borrows a running client. Search starts one full
 * DeviceSearch and blocks until it ends, while ReplyWatch feeds each reply of that search to a
 * ReplyTally, which then counts cameras per adapter into the report. Cancel and Search share
 * mutex_, cancelled_ and running_.
 */
#include "diagnose/discovery_diagnosis.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "discovery/device_row_format.h"
#include "discovery/kdsp_search_transport.h"
#include "discovery/kdsp_session.h"
#include "platform/unique_fd.h"

namespace vistrel {

namespace {

// Every camera heard, on each adapter it answered on: one on a segment that
// two adapters share answers on both, while its row keeps only the last.
class ReplyTally {
  public:
    // On the receive thread.
    void Heard(const KdspPacket& reply, int interfaceIndex) {
        // A reply without the listed mark is counted on no adapter.
        if (reply.info.replyMark != kListedReplyMark) {
            return;
        }
        std::lock_guard lock(mutex_);
        // A camera heard twice on one adapter keeps its latest address there. One heard on two
        // adapters gets an entry under each interface index.
        heard_[MacText(reply.info)][interfaceIndex] = ShownIpAddress(reply.info);
    }

    // Per adapter: the cameras heard, those outside its subnets, and those
    // that also answered on each other adapter.
    void CountInto(DiscoveryReport& report) const {
        std::lock_guard lock(mutex_);
        for (AdapterReport& adapter : report.adapters) {
            for (const auto& [mac, answers] : heard_) {
                const auto answer = answers.find(adapter.index);
                if (answer == answers.end()) {
                    continue;
                }
                ++adapter.answered;
                // Outside means no subnet of this adapter holds the address the camera showed
                // here. Reached then asks whether any adapter that heard the camera reaches the
                // address it showed to that adapter, by subnet or route.
                if (!InsideSubnets(answer->second, adapter.addresses)) {
                    ++adapter.outsideSubnets;
                    if (Reached(report, answers)) {
                        ++adapter.outsideButReached;
                    }
                }
            }
            for (const AdapterReport& other : report.adapters) {
                // An adapter is never paired with itself. For example, with adapters 2 and 3, if
                // cameras A and B answered on both and C only on 2, adapter 2 gets one entry with
                // adapter 3's name and 2.
                const int shared = other.index == adapter.index ? 0 : Shared(adapter, other);
                if (shared > 0) {
                    adapter.alsoAnsweredOn.push_back({other.name, shared});
                }
            }
        }
    }

  private:
    using Answers = std::map<int, uint32_t>;

    // Whether an adapter that heard the camera reaches it, by a subnet or a route.
    static bool Reached(const DiscoveryReport& report, const Answers& answers) {
        return std::any_of(
            report.adapters.begin(), report.adapters.end(), [&](const AdapterReport& adapter) {
                const auto answer = answers.find(adapter.index);
                return answer != answers.end() && ReachesThrough(adapter, answer->second);
            });
    }

    int Shared(const AdapterReport& a, const AdapterReport& b) const {
        return static_cast<int>(
            std::count_if(heard_.begin(), heard_.end(), [&](const auto& camera) {
                // A camera counts only when its map holds both interface indexes.
                return camera.second.contains(a.index) && camera.second.contains(b.index);
            }));
    }

    // mutable so the const CountInto can lock. Heard runs on the receive thread, and CountInto
    // reads the same map afterwards.
    mutable std::mutex mutex_;
    // By MAC: the interface index of each adapter the camera answered on,
    // with the address it showed there.
    std::map<std::string, Answers> heard_;
};

// The search's passes and cameras as they come, for the progress sink.
class SearchWatch final : public ISearchObserver {
  public:
    // sink_ is a reference to the diagnosis's progress_ member, which outlives this watch.
    SearchWatch(int passes, const DiscoveryDiagnosis::ProgressSink& sink) : sink_(sink) {
        progress_.passes = passes;
    }
    void OnSearchProgress(int percent) override {
        // Each pass starts below 100; 100 only ends the search.
        if (percent < 100) {
            ++progress_.pass;
        }
        // Traced: percents 0, 50 and then 100 give pass 1, 2 and 2, because only values below 100
        // advance the pass.
        progress_.percent = percent;
        Tell();
    }
    void OnSearchCount(int listed) override {
        progress_.cameras = listed;
        Tell();
    }
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    // passes_ is written only here, so Passes() is 0 if the search never reported its end.
    void OnSearchFinished(const SearchOutcome& finished) override { passes_ = finished.passes; }
    // Once the search has been joined.
    int Passes() const { return passes_; }

  private:
    void Tell() const {
        // An empty sink is allowed; the progress is then only kept.
        if (sink_) {
            sink_(progress_);
        }
    }

    const DiscoveryDiagnosis::ProgressSink& sink_;
    DiagnosisProgress progress_;
    int passes_ = 0;
};

// The running client and its sockets.
class KdspDiagnosisLink final : public IDiagnosisLink {
  public:
    // Only references are held, so client and sockets must outlive the link. Both Run overloads
    // keep them in scope for the link's whole life.
    KdspDiagnosisLink(CKdspClient& client, const InterfaceSockets& sockets)
        : client_(client), sockets_(sockets), transport_(client, sockets) {}
    ISearchTransport& Transport() override { return transport_; }
    // True only if some entry for that interface index has a non-negative descriptor.
    bool HasSocket(int adapterIndex) const override {
        for (size_t i = 0; i < sockets_.size(); ++i) {
            if (sockets_.adapter(i).index == adapterIndex && sockets_.socket(i) >= 0) {
                return true;
            }
        }
        return false;
    }
    void WatchReplies(CKdspClient::SearchReplyWatcher watcher) override {
        client_.SetSearchReplyWatcher(std::move(watcher));
    }

  private:
    CKdspClient& client_;
    const InterfaceSockets& sockets_;
    KdspSearchTransport transport_;
};

// Replies go to tally while it lives.
class ReplyWatch {
  public:
    ReplyWatch(IDiagnosisLink& link, const DeviceSearch& search, ReplyTally& tally) : link_(link) {
        // search and tally are captured by reference. The destructor clears the watcher so the
        // receive thread stops calling into them before they are destroyed.
        link_.WatchReplies([&search, &tally](const KdspPacket& reply, int interfaceIndex) {
            // Late replies to an earlier search are no part of this one.
            if (reply.hdr.requestId == search.RequestId()) {
                tally.Heard(reply, interfaceIndex);
            }
        });
    }
    // Search ends the scope of this object before it reads the tally, so no reply is added while
    // the counts are taken.
    ~ReplyWatch() { link_.WatchReplies({}); }
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

  private:
    IDiagnosisLink& link_;
};

// The session of Run() is only a client and sockets; its own search never runs.
class UnwatchedSearch final : public ISearchObserver {
  public:
    void OnSearchProgress(int) override {}
    void OnSearchCount(int) override {}
    void OnRowAdded(size_t) override {}
    void OnRowUpdated(size_t) override {}
    void OnSearchFinished(const SearchOutcome&) override {}
};

// Each socket is closed at once by UniqueFd. A ping socket is tried first, which the kernel allows
// to the groups in the ping group range, then a raw socket.
EchoAccess EchoSocketAccess() {
    if (UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP))) {
        return EchoAccess::kPingSocket;
    }
    if (UniqueFd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP))) {
        return EchoAccess::kRawSocket;
    }
    return EchoAccess::kUnavailable;
}

std::string PingGroupRange() {
    // Read as two whitespace-separated words. A missing file or fewer than two words gives "", and
    // the hint then omits the current value.
    std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
    std::string low, high;
    return file >> low >> high ? low + " " + high : "";
}

// Bound and closed at once: only whether it can be had matters.
void TestReplyPort(DiscoveryReport& report) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(report.port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // If socket() failed, fd is empty and bind is skipped, so errno still holds the socket() error
    // and the port is reported as kError.
    if (fd && bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
        report.portState = PortState::kFree;
        return;
    }
    // Saved before strerror or any other call can change errno.
    const int error = errno;
    report.portState = error == EADDRINUSE ? PortState::kHeld : PortState::kError;
    report.portError = std::strerror(error);
}

// The routes through the adapter to other networks than its own subnets.
std::vector<AdapterAddress> RoutesThrough(const AdapterReport& adapter,
                                          const std::vector<InterfaceRoute>& routes) {
    std::vector<AdapterAddress> through;
    for (const InterfaceRoute& route : routes) {
        const bool ownSubnet = std::any_of(
            adapter.addresses.begin(), adapter.addresses.end(), [&](const AdapterAddress& own) {
                return route.netmask == own.netmask &&
                       route.destination == (own.address & own.netmask);
            });
        if (route.adapter == adapter.name && !ownSubnet) {
            // The third field is 0; InsideSubnets reads only the address and netmask.
            through.push_back({route.destination, route.netmask, 0});
        }
    }
    return through;
}

DiscoveryReport Describe(const std::vector<NetworkAdapter>& adapters) {
    DiscoveryReport report;
    // Listed once for all adapters, then filtered per adapter by interface index here and by name
    // in RoutesThrough.
    const auto addresses = ListInterfaceAddresses();
    const auto routes = ListInterfaceRoutes();
    for (const NetworkAdapter& adapter : adapters) {
        AdapterReport& described = report.adapters.emplace_back();
        described.name = adapter.name;
        described.index = adapter.index;
        described.kind = adapter.kind;
        described.up = adapter.up;
        // Only the static view; Search later turns kUsed into kNoSocket where the link has no
        // socket.
        described.use = StaticAdapterUse(adapter);
        for (const InterfaceAddress& address : addresses) {
            if (address.index == adapter.index) {
                described.addresses.push_back(address.address);
            }
        }
        described.routes = RoutesThrough(described, routes);
    }
    report.echo = EchoSocketAccess();
    report.pingGroupRange = PingGroupRange();
    return report;
}

}  // namespace

DiscoveryDiagnosis::DiscoveryDiagnosis(SearchTimings timings, ProgressSink progress)
    : timings_(timings), progress_(std::move(progress)) {
    // Nobody watches a wait window here.
    timings_.finishPause = std::chrono::milliseconds(0);
}

DiscoveryReport DiscoveryDiagnosis::Run() {
    const auto adapters = ListNetworkAdapters();
    DiscoveryReport report = Describe(adapters);
    // Bound before the session starts and takes the port. DiagnosisHints reports a client start
    // failure only when this found the port free.
    TestReplyPort(report);
    UnwatchedSearch unwatched;
    // The session's own observer hears nothing. The search below uses the session's client and
    // sockets through the link, with its own rows and observer.
    KdspSession session(unwatched, RealClock(), timings_);
    if (session.Start(adapters) != SessionStart::kStarted) {
        // On a failed start the report keeps the adapter, port and ICMP results, plus the start
        // code for the hint.
        report.search = SearchState::kClientFailed;
        report.clientStartCode = session.StartCode();
        return report;
    }
    KdspDiagnosisLink link(session.Client(), session.Sockets());
    Search(link, report);
    return report;
}

DiscoveryReport DiscoveryDiagnosis::Run(CKdspClient& client, const InterfaceSockets& sockets) {
    DiscoveryReport report = Describe(ListNetworkAdapters());
    // The running client holds the port, so the port is marked rather than bound.
    report.portState = PortState::kOwnClient;
    KdspDiagnosisLink link(client, sockets);
    Search(link, report);
    return report;
}

void DiscoveryDiagnosis::Cancel() {
    // running_ is set and cleared under this same mutex, so the pointer is live while Cancel uses
    // it.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (running_ != nullptr) {
        running_->Cancel();
    }
}

void DiscoveryDiagnosis::Search(IDiagnosisLink& link, DiscoveryReport& report) {
    for (AdapterReport& adapter : report.adapters) {
        // Only adapters that qualify statically are checked; the others keep their own reason.
        if (adapter.use == AdapterUse::kUsed && !link.HasSocket(adapter.index)) {
            adapter.use = AdapterUse::kNoSocket;
        }
    }
    if (std::none_of(report.adapters.begin(), report.adapters.end(),
                     [](const AdapterReport& a) { return a.use == AdapterUse::kUsed; })) {
        report.search = SearchState::kNoAdapter;
        return;
    }
    DeviceList rows;
    SearchWatch watch(timings_.fullPasses, progress_);
    DeviceSearch search(link.Transport(), rows, watch, RealClock(), timings_);
    ReplyTally tally;
    {
        // Installed before the search starts so none of its replies is missed, and removed at the
        // end of this block, before the tally is read.
        const ReplyWatch replies(link, search, tally);
        {
            std::lock_guard lock(mutex_);
            // The check and the setting of running_ share one lock. A Cancel before this prevents
            // the start, and a Cancel after it finds running_ and cancels the search.
            if (cancelled_ || !search.StartFullSearch()) {
                report.search = SearchState::kCancelled;
                return;
            }
            running_ = &search;
        }
        // Blocks outside the lock, so Cancel can take it meanwhile.
        search.Wait();
    }
    std::lock_guard lock(mutex_);
    // Cleared before search goes out of scope, so Cancel never reaches a destroyed search.
    running_ = nullptr;
    // A search cancelled while running still leaves its passes and counts in the report, with
    // state kCancelled.
    report.search = cancelled_ ? SearchState::kCancelled : SearchState::kRan;
    report.passes = watch.Passes();
    report.cameras = static_cast<int>(rows.Size());
    tally.CountInto(report);
}

}  // namespace vistrel
