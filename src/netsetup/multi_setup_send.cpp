/*
 * Runs a batch of camera network changes as fixed phases on one thread: Run resets the per-camera
 * state, probes new static addresses in parallel, sends the KDSP changes, then the web-server
 * changes, waits on a refresh search, and finally judges each camera. The vectors checks_, sent_
 * and summary_.results are indexed by change position and filled phase by phase, so each phase
 * reads what earlier phases wrote. Observer calls go through observerMutex_, so helper threads and
 * the worker report one at a time. OnRoutedPacket runs on the receive thread and fills refused_,
 * which Judge copies under refusedMutex_.
 */
#include "netsetup/multi_setup_send.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "discovery/device_row_format.h"
#include "platform/network_adapters.h"

namespace vistrel {

namespace {

using DeviceKey = std::array<uint8_t, kDeviceKeySize>;

// The IP type of a camera whose address cannot be changed; such positions are never probed and end
// as kSkipped.
constexpr uint16_t kIpTypeUnchangeable = 2;
// The HTTP status for rejected credentials; a web failure with it becomes kPasswordRefused instead
// of kCgiFailed.
constexpr int kUnauthorized = 401;

// Copies the device key into a std::array so it can be ordered and compared as a key in the
// std::map of Judge and the std::set refused_.
DeviceKey KeyOf(const ServerInfo& info) {
    DeviceKey key{};
    std::copy(std::begin(info.deviceKey), std::end(info.deviceKey), key.begin());
    return key;
}

// A fixed-size view of the key, with no copy, for the pending table's Add.
std::span<const uint8_t, kDeviceKeySize> KeySpan(const ServerInfo& info) {
    return std::span<const uint8_t, kDeviceKeySize>(info.deviceKey, kDeviceKeySize);
}

// The camera answered with what was sent.
bool CameBack(const ServerInfo& now, const ServerInfo& wanted) {
    // A DHCP target's address is whatever the server hands out, so only a static change must come
    // back on the exact address; type, port and name are compared in every case.
    return now.ipType == wanted.ipType &&
           (IsDhcpType(wanted.ipType) || now.ipAddress == wanted.ipAddress) &&
           now.httpPort == wanted.httpPort &&
           FieldText(now.serverName) == FieldText(wanted.serverName);
}

// Labels a camera as "MAC (address)" for the summary lines.
std::string CameraName(const ServerInfo& info) {
    return MacText(info) + " (" + ShownIpText(info) + ")";
}

}  // namespace

// The switch has no default, so a value outside the enumeration falls through to "?".
const char* MultiCameraResultName(MultiCameraResult result) {
    switch (result) {
        case MultiCameraResult::kChanged:
            return "changed";
        case MultiCameraResult::kAddressInUse:
            return "addressInUse";
        case MultiCameraResult::kSendFailed:
            return "sendFailed";
        case MultiCameraResult::kCgiFailed:
            return "cgiFailed";
        case MultiCameraResult::kPasswordRefused:
            return "passwordRefused";
        case MultiCameraResult::kSkipped:
            return "skipped";
        case MultiCameraResult::kNotSent:
            return "notSent";
        case MultiCameraResult::kNotBack:
            return "notBack";
    }
    return "?";
}

size_t MultiSendSummary::Count(MultiCameraResult result) const {
    return static_cast<size_t>(std::count(results.begin(), results.end(), result));
}

MultiSetupSend::MultiSetupSend(std::vector<NetworkChange> changes, MultiSendTargets targets,
                               IMultiSendObserver& observer, MultiSendOptions options)
    : changes_(std::move(changes)), targets_(targets), observer_(observer), options_(options) {
    // CGI cannot set a web port below kMinCgiWebPort, so the image keeps the camera's current port
    // and Judge expects that port back; for example a requested 80 on a web camera now on 8080
    // becomes 8080.
    for (size_t i = 0; i < changes_.size(); ++i) {
        if (ByCgi(i) && changes_[i].image.httpPort < kMinCgiWebPort) {
            changes_[i].image.httpPort = changes_[i].row.info.httpPort;
        }
    }
}

MultiSetupSend::~MultiSetupSend() {
    // Cancel comes before the join, so a running worker stops at its next check or send instead of
    // working through the whole batch.
    Cancel();
    Wait();
}

bool MultiSetupSend::Start(IAddressProbe& probe, INetworkCgi& cgi) {
    // exchange makes every later Start fail, whether the first run is still going or has finished.
    if (started_.exchange(true)) {
        return false;
    }
    try {
        worker_ = std::thread([this, &probe, &cgi] { Run(probe, cgi); });
    } catch (const std::system_error&) {
        // The thread never started, so Start may be called again.
        started_ = false;
        return false;
    }
    return true;
}

void MultiSetupSend::Wait() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void MultiSetupSend::Cancel() {
    cancel_.Cancel();
}

MultiSendSummary MultiSetupSend::Run(IAddressProbe& probe, INetworkCgi& cgi) {
    const size_t count = changes_.size();
    // Every call starts from fresh state: all positions begin as kNotSent and NotNeeded, and the
    // phases below overwrite them in order.
    summary_ = MultiSendSummary{};
    summary_.results.assign(count, MultiCameraResult::kNotSent);
    checks_.assign(count, AddressCheck::NotNeeded);
    sent_.assign(count, false);
    sendDone_ = 0;
    // Cleared before any send adds to it, so the refresh count in Confirm covers only this batch.
    targets_.search.Pending().Clear();
    // One request ID marks every set request of the batch; OnRoutedPacket drops replies that carry
    // another.
    requestId_ = DeviceSearch::RequestIdNow();

    CheckAddresses(probe);
    SendByKdsp();
    SendByCgi(cgi);
    Confirm();
    Judge();
    // Read after all phases, so a cancel that arrives during Judge still shows in the summary.
    summary_.cancelled = cancel_.Cancelled();
    {
        std::lock_guard lock(observerMutex_);
        observer_.OnFinished(summary_);
    }
    return summary_;
}

void MultiSetupSend::CheckAddresses(IAddressProbe& probe) {
    // Only a static address can be in use by another host; a DHCP choice
    // ("with AP" included) takes whatever the server gives.
    std::vector<size_t> checked;
    // Only a changeable camera moving to a static address is probed; every other position keeps
    // NotNeeded.
    for (size_t i = 0; i < changes_.size(); ++i) {
        if (changes_[i].row.info.ipType != kIpTypeUnchangeable &&
            !IsDhcpType(changes_[i].image.ipType)) {
            checked.push_back(i);
        }
    }
    // A shared index: each thread takes the next position, so no address is probed twice.
    std::atomic<size_t> next{0};
    size_t done = 0;  // under observerMutex_, so the counts reach the observer in order
    auto work = [&] {
        // A cancel stops each thread before its next probe; positions never taken keep NotNeeded.
        for (size_t k = next++; k < checked.size() && !cancel_.Cancelled(); k = next++) {
            // Each k writes a different element of checks_, so that write needs no lock.
            checks_[checked[k]] = CheckNewAddress(changes_[checked[k]], probe);
            std::lock_guard lock(observerMutex_);
            observer_.OnProgress(MultiSendPhase::kAddressCheck, ++done, checked.size());
        }
    };
    {
        // The calling thread works too, so the checks go on when no thread can start.
        std::vector<std::jthread> pool;
        // helpers counts the calling thread: with 3 checks and the default 256, two extra threads
        // start; with 0 or 1 checks none start.
        const size_t helpers = std::min(options_.parallelChecks, checked.size());
        for (size_t t = 1; t < helpers; ++t) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                // Fewer threads only slow the checks; the shared index still hands every position
                // to some thread.
                break;
            }
        }
        // The jthreads join when the block ends, so every check is written before the count below.
        work();
    }
    // Set when at least one probe could not be run; such cameras are still sent.
    summary_.addressesUnchecked =
        std::count(checks_.begin(), checks_.end(), AddressCheck::Unavailable) > 0;
}

// Unavailable still counts as sendable; only an unchangeable IP type or an address found in use
// holds a change back.
bool MultiSetupSend::Sendable(size_t index) const {
    return changes_[index].row.info.ipType != kIpTypeUnchangeable &&
           checks_[index] != AddressCheck::InUse;
}

// allByKdsp sends every camera by KDSP, whatever ChangesByCgi says of its row.
bool MultiSetupSend::ByCgi(size_t index) const {
    return !options_.allByKdsp && ChangesByCgi(changes_[index].row);
}

void MultiSetupSend::SendByKdsp() {
    SetRequestPacer pacer(*options_.clock);
    // Web cameras are left for SendByCgi; the pacer is told only of requests that went out.
    for (size_t i = 0; i < changes_.size() && !cancel_.Cancelled(); ++i) {
        if (ByCgi(i)) {
            continue;
        }
        if (!Sendable(i)) {
            SetResult(i, checks_[i] == AddressCheck::InUse ? MultiCameraResult::kAddressInUse
                                                           : MultiCameraResult::kSkipped);
            continue;
        }
        if (SendChangeByKdsp(changes_[i], targets_.client, targets_.sockets, requestId_,
                             targets_.search.Pending()) == ChangeOutcome::SentByKdsp) {
            sent_[i] = true;
            pacer.Sent();
        } else {
            SetResult(i, MultiCameraResult::kSendFailed);
        }
        // Skipped and in-use positions are not counted, so done may end below total; the count is
        // shared with SendByCgi.
        Progress(MultiSendPhase::kSend, ++sendDone_, changes_.size());
    }
}

void MultiSetupSend::SendByCgi(INetworkCgi& cgi) {
    // A failing web server stops the web part: later web cameras stay unsent.
    for (size_t i = 0; i < changes_.size() && !cancel_.Cancelled() && !summary_.cgiFailure; ++i) {
        const NetworkChange& change = changes_[i];
        if (!ByCgi(i)) {
            continue;
        }
        if (!Sendable(i)) {
            SetResult(i, checks_[i] == AddressCheck::InUse ? MultiCameraResult::kAddressInUse
                                                           : MultiCameraResult::kSkipped);
            continue;
        }
        const ChangeReport report = SendNetworkChange(change, targets_.client, targets_.sockets,
                                                      cgi, requestId_, targets_.search.Pending());
        switch (report.outcome) {
            case ChangeOutcome::ChangedByCgi:
                sent_[i] = true;
                // The camera's key joins the pending table, so the refresh search waits for it
                // like the KDSP sends.
                targets_.rows.MarkStatus(change.row.info, RowStatus::Found);
                targets_.search.Pending().Add(KeySpan(change.row.info));
                break;
            case ChangeOutcome::Cancelled:
                // A cancel leaves this and every later camera at kNotSent, with no progress
                // report.
                return;
            default:
                // Keeps the first failing camera and its run for the summary; setting cgiFailure
                // ends the loop at its next test.
                summary_.cgiFailure = i;
                summary_.cgiFailureRun = report.cgi;
                SetResult(i, report.cgi.status == kUnauthorized
                                 ? MultiCameraResult::kPasswordRefused
                                 : MultiCameraResult::kCgiFailed);
                break;
        }
        Progress(MultiSendPhase::kSend, ++sendDone_, changes_.size());
    }
}

void MultiSetupSend::Confirm() {
    // Counts cameras whose change went out by either route.
    const size_t sent = static_cast<size_t>(std::count(sent_.begin(), sent_.end(), true));
    // With nothing sent, a cancel, or a search that does not start, Judge works on the rows as
    // they stand.
    if (sent == 0 || cancel_.Cancelled() || !targets_.search.StartRefreshSearch(requestId_)) {
        return;
    }
    PendingChangeTable& pending = targets_.search.Pending();
    // The search empties the pending table when it ends: count only while it runs.
    while (targets_.search.Searching()) {
        if (cancel_.Cancelled()) {
            // The loop keeps polling after asking the search to stop, until Searching turns false.
            targets_.search.Cancel();
        }
        // Cameras still pending have not answered, so done is sent minus pending: 5 sent with 2
        // pending reports 3 of 5; min keeps the subtraction from wrapping.
        Progress(MultiSendPhase::kRefresh, sent - std::min(sent, pending.Count()), sent);
        options_.clock->SleepFor(options_.refreshPoll);
    }
    // Joins the search so Judge reads its final rows.
    targets_.search.Wait();
}

void MultiSetupSend::Judge() {
    // The refresh search left every camera that answered it Found.
    std::map<DeviceKey, ServerInfo> answered;
    for (const DeviceRow& row : targets_.rows.Snapshot()) {
        if (GetRowStatus(row.packet.info) == RowStatus::Found) {
            answered.emplace(KeyOf(row.packet.info), row.packet.info);
        }
    }
    std::set<DeviceKey> refused;
    {
        std::lock_guard lock(refusedMutex_);
        refused = refused_;
    }
    for (size_t i = 0; i < changes_.size(); ++i) {
        const ServerInfo& camera = changes_[i].row.info;
        if (!sent_[i]) {
            continue;
        }
        const auto now = answered.find(KeyOf(camera));
        // A refused password wins even over a camera that answered with the new values.
        if (refused.contains(KeyOf(camera))) {
            SetResult(i, MultiCameraResult::kPasswordRefused);
        } else if (now != answered.end() && CameBack(now->second, changes_[i].image)) {
            SetResult(i, MultiCameraResult::kChanged);
        } else {
            SetResult(i, MultiCameraResult::kNotBack);
        }
    }
    // The refresh search marked every row afresh: refusals show again.
    for (size_t i = 0; i < changes_.size(); ++i) {
        const MultiCameraResult result = summary_.results[i];
        if (result == MultiCameraResult::kPasswordRefused ||
            result == MultiCameraResult::kCgiFailed) {
            // Marked after the loop above, so the AuthFailed mark is not lost under the Found
            // marks of the refresh.
            targets_.rows.MarkStatus(changes_[i].row.info, RowStatus::AuthFailed);
        }
    }
}

void MultiSetupSend::SetResult(size_t index, MultiCameraResult result) {
    // The summary is updated before the observer hears of it, outside the lock, since only the
    // worker writes results.
    summary_.results[index] = result;
    std::lock_guard lock(observerMutex_);
    observer_.OnCameraResult(index, result);
}

void MultiSetupSend::Progress(MultiSendPhase phase, size_t done, size_t total) {
    std::lock_guard lock(observerMutex_);
    observer_.OnProgress(phase, done, total);
}

void MultiSetupSend::OnRoutedPacket(const KdspPacket& packet) {
    // Runs on the KDSP receive thread, hence the atomic requestId_; only this batch's set replies
    // carrying kAuthRefusedAddress count as refusals.
    if (packet.hdr.op != kOpSetReply || packet.hdr.requestId != requestId_ ||
        packet.info.ipAddress != kAuthRefusedAddress) {
        return;
    }
    targets_.rows.ApplySetReply(packet);
    std::lock_guard lock(refusedMutex_);
    // Under refusedMutex_ because Judge copies the set on the worker thread.
    refused_.insert(KeyOf(packet.info));
}

std::vector<SummaryLine> MultiSendSummaryLines(const MultiSendSummary& summary,
                                               std::span<const NetworkChange> changes) {
    auto names = [&](MultiCameraResult result, bool newAddress) {
        std::string list;
        // Bounded by both sizes, so a summary and a change list of different lengths are never
        // read past their ends.
        for (size_t i = 0; i < summary.results.size() && i < changes.size(); ++i) {
            if (summary.results[i] != result) {
                continue;
            }
            const ServerInfo& info = changes[i].row.info;
            list += list.empty() ? "" : ", ";
            // An address-in-use camera is named with the new address found taken; the others with
            // the address shown for the camera.
            list += newAddress ? MacText(info) + " (" + Ipv4ToText(changes[i].image.ipAddress) + ")"
                               : CameraName(info);
        }
        return list;
    };
    std::vector<SummaryLine> lines;
    // Always the first line: changed count of total, e.g. "3" of "5".
    lines.push_back({MessageKey("MultiSetupChanged"),
                     {std::to_string(summary.Count(MultiCameraResult::kChanged)),
                      std::to_string(summary.results.size())}});
    auto listLine = [&](const char* key, MultiCameraResult result, bool newAddress = false) {
        if (summary.Count(result) > 0) {
            lines.push_back({MessageKey(key), {names(result, newAddress)}});
        }
    };
    listLine("MultiSetupAddressInUse", MultiCameraResult::kAddressInUse, true);
    listLine("MultiSetupSkipped", MultiCameraResult::kSkipped);
    listLine("MultiSetupSendFailed", MultiCameraResult::kSendFailed);
    listLine("MultiSetupPasswordRefused", MultiCameraResult::kPasswordRefused);
    // Cameras held back by a web failure or a cancel; this number appears in both the web failure
    // line and the cancel line.
    const size_t notSent = summary.Count(MultiCameraResult::kNotSent);
    // The stored index is checked against the given changes before it names a camera.
    if (summary.cgiFailure && *summary.cgiFailure < changes.size()) {
        lines.push_back(
            {MessageKey("MultiSetupCgiFailed"),
             {CameraName(changes[*summary.cgiFailure].row.info), std::to_string(notSent)}});
    }
    listLine("MultiSetupNotBack", MultiCameraResult::kNotBack);
    if (summary.addressesUnchecked) {
        lines.push_back({MessageKey("MultiSetupUnchecked"), {}});
    }
    if (summary.cancelled) {
        lines.push_back({MessageKey("MultiSetupCancelled"), {std::to_string(notSent)}});
    }
    return lines;
}

}  // namespace vistrel
