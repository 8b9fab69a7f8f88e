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

// Notes every adapter a camera was heard on: one on a segment that two
// adapters share may answer on both, while its row keeps only the last.
class DiscoveryDiagnosis::ReplyTally final : public ISearchObserver {
  public:
    void Watch(const DeviceList& rows) { rows_ = &rows; }
    void OnSearchProgress(int) override {}
    void OnSearchCount(int) override {}
    void OnRowAdded(size_t row) override { Note(row); }
    void OnRowUpdated(size_t row) override { Note(row); }
    void OnSearchFinished(const SearchOutcome& finished) override { outcome_ = finished; }

    // The passes, and per adapter the cameras heard and those outside its subnets.
    void CountInto(DiscoveryReport& report) const {
        report.passes = outcome_.passes;
        for (const auto& [where, address] : heard_) {
            // A structured binding is not captured: older compilers refuse it.
            const int index = where.first;
            const auto adapter =
                std::find_if(report.adapters.begin(), report.adapters.end(),
                             [index](const AdapterReport& a) { return a.index == index; });
            if (adapter == report.adapters.end()) {
                continue;
            }
            ++adapter->answered;
            if (!InsideSubnets(address, adapter->addresses)) {
                ++adapter->outsideSubnets;
            }
        }
    }

  private:
    void Note(size_t index) {
        if (const auto row = rows_->Row(index)) {
            heard_[{row->interfaceIndex, MacText(row->packet.info)}] =
                ShownIpAddress(row->packet.info);
        }
    }

    const DeviceList* rows_ = nullptr;
    SearchOutcome outcome_;
    // (interface index, MAC) of every reply, with the address the camera showed.
    std::map<std::pair<int, std::string>, uint32_t> heard_;
};

namespace {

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
    if (fd && bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
        report.portState = PortState::kFree;
        return;
    }
    const int error = errno;
    report.portState = error == EADDRINUSE ? PortState::kHeld : PortState::kError;
    report.portError = std::strerror(error);
}

DiscoveryReport Describe(const std::vector<NetworkAdapter>& adapters) {
    DiscoveryReport report;
    const auto addresses = ListInterfaceAddresses();
    for (const NetworkAdapter& adapter : adapters) {
        AdapterReport& described = report.adapters.emplace_back();
        described.name = adapter.name;
        described.index = adapter.index;
        described.kind = adapter.kind;
        described.up = adapter.up;
        described.use = StaticAdapterUse(adapter);
        for (const InterfaceAddress& address : addresses) {
            if (address.index == adapter.index) {
                described.addresses.push_back(address.address);
            }
        }
    }
    report.echo = EchoSocketAccess();
    report.pingGroupRange = PingGroupRange();
    return report;
}

bool HasSocket(const InterfaceSockets& sockets, int index) {
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (sockets.adapter(i).index == index && sockets.socket(i) >= 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

DiscoveryDiagnosis::DiscoveryDiagnosis(SearchTimings timings) : timings_(timings) {
    // Nobody watches a wait window here.
    timings_.finishPause = std::chrono::milliseconds(0);
}

DiscoveryReport DiscoveryDiagnosis::Run() {
    const auto adapters = ListNetworkAdapters();
    DiscoveryReport report = Describe(adapters);
    TestReplyPort(report);
    ReplyTally tally;
    KdspSession session(tally, RealClock(), timings_);
    if (session.Start(adapters) != SessionStart::kStarted) {
        report.search = SearchState::kClientFailed;
        report.clientStartCode = session.StartCode();
        return report;
    }
    tally.Watch(session.Rows());
    Search(session.Search(), session.Rows(), session.Sockets(), tally, report);
    return report;
}

DiscoveryReport DiscoveryDiagnosis::Run(CKdspClient& client, const InterfaceSockets& sockets) {
    DiscoveryReport report = Describe(ListNetworkAdapters());
    report.portState = PortState::kOwnClient;
    ReplyTally tally;
    KdspSearchTransport transport(client, sockets);
    DeviceList rows;
    tally.Watch(rows);
    DeviceSearch search(transport, rows, tally, RealClock(), timings_);
    Search(search, rows, sockets, tally, report);
    return report;
}

void DiscoveryDiagnosis::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (running_ != nullptr) {
        running_->Cancel();
    }
}

void DiscoveryDiagnosis::Search(DeviceSearch& search, const DeviceList& rows,
                                const InterfaceSockets& sockets, const ReplyTally& tally,
                                DiscoveryReport& report) {
    for (AdapterReport& adapter : report.adapters) {
        if (adapter.use == AdapterUse::kUsed && !HasSocket(sockets, adapter.index)) {
            adapter.use = AdapterUse::kNoSocket;
        }
    }
    if (std::none_of(report.adapters.begin(), report.adapters.end(),
                     [](const AdapterReport& a) { return a.use == AdapterUse::kUsed; })) {
        report.search = SearchState::kNoAdapter;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || !search.StartFullSearch()) {
            report.search = SearchState::kCancelled;
            return;
        }
        running_ = &search;
    }
    search.Wait();
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    report.search = cancelled_ ? SearchState::kCancelled : SearchState::kRan;
    report.cameras = static_cast<int>(rows.Size());
    tally.CountInto(report);
}

}  // namespace vistrel
