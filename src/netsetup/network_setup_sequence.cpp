/*
 * Runs one camera's change as steps the caller takes in order: CheckAddress, Send, and for a KDSP
 * change AwaitSetReply and StartConfirmation. The check result and the report stay in the object
 * between calls. The KDSP receive thread hands replies in through OnRoutedPacket, filtered by the
 * request ID that Send stored, and a mutex guards the single kept reply.
 */
#include "netsetup/network_setup_sequence.h"

namespace vistrel {

namespace {

// The set reply wait looks for the reply and the stop this often.
constexpr auto kReplyPollSlice = std::chrono::milliseconds(50);

std::span<const uint8_t, kDeviceKeySize> KeyOf(const ServerInfo& info) {
    return std::span<const uint8_t, kDeviceKeySize>(info.deviceKey, kDeviceKeySize);
}

}  // namespace

NetworkSetupSequence::NetworkSetupSequence(NetworkChange change, SetupTargets targets, Clock& clock)
    : change_(std::move(change)), targets_(targets), clock_(clock) {}

AddressCheck NetworkSetupSequence::CheckAddress(IAddressProbe& probe) {
    check_ = CheckNewAddress(change_, probe);
    return check_;
}

SetupReport NetworkSetupSequence::Send(INetworkCgi& cgi) {
    report_ = SetupReport{};
    // Only InUse stops the send; Free, Unavailable and NotNeeded go ahead, and skipping
    // CheckAddress leaves NotNeeded.
    if (check_ == AddressCheck::InUse) {
        report_.outcome = ChangeOutcome::AddressInUse;
        return report_;
    }
    if (Cancelled()) {
        report_.outcome = ChangeOutcome::Cancelled;
        return report_;
    }
    // Only this run's camera is waited for.
    targets_.search.Pending().Clear();
    report_.requestId = DeviceSearch::RequestIdNow();
    // The ID is stored before sending, so a reply that arrives while SendNetworkChange still runs
    // already matches in OnRoutedPacket.
    requestId_ = report_.requestId;
    const ChangeReport sent = SendNetworkChange(change_, targets_.client, targets_.sockets, cgi,
                                                report_.requestId, targets_.search.Pending());
    report_.outcome = sent.outcome;
    report_.cgi = sent.cgi;
    report_.row = MarkRow(sent.outcome);
    return report_;
}

std::optional<DeviceRow> NetworkSetupSequence::MarkRow(ChangeOutcome outcome) {
    // The camera answered: an accepted change also clears an earlier refusal.
    switch (outcome) {
        case ChangeOutcome::ChangedByCgi:
            return targets_.rows.MarkStatus(change_.row.info, RowStatus::Found);
        case ChangeOutcome::PasswordRefused:
            return targets_.rows.MarkStatus(change_.row.info, RowStatus::AuthFailed);
        default:
            return std::nullopt;
    }
}

void NetworkSetupSequence::OnRoutedPacket(const KdspPacket& packet) {
    if (packet.hdr.op != kOpSetReply || packet.hdr.requestId != requestId_ ||
        !SameDeviceKey(packet.info, change_.row.info)) {
        return;
    }
    std::lock_guard lock(replyMutex_);
    // The first matching reply wins; later ones for the same request are dropped.
    if (!reply_) {
        reply_ = packet;
    }
}

SetReply NetworkSetupSequence::AwaitSetReply(Clock::duration limit) {
    const Clock::time_point deadline = clock_.Now() + limit;
    while (!Cancelled()) {
        {
            std::lock_guard lock(replyMutex_);
            if (reply_) {
                // A reply carrying kAuthRefusedAddress is a refusal and updates the row; any other
                // address counts as accepted. The reply is checked before the deadline, so one
                // arriving during the last sleep still counts. Example: the five-second default
                // gives about a hundred 50 ms slices.
                if (reply_->info.ipAddress != kAuthRefusedAddress) {
                    return SetReply::kAccepted;
                }
                targets_.rows.ApplySetReply(*reply_);
                return SetReply::kRefused;
            }
        }
        if (clock_.Now() >= deadline) {
            break;
        }
        clock_.SleepFor(kReplyPollSlice);
    }
    return SetReply::kNone;
}

bool NetworkSetupSequence::StartConfirmation() {
    // A CGI change is confirmed the same way: the camera must answer the search.
    if (report_.outcome == ChangeOutcome::ChangedByCgi) {
        // The KDSP path already added the key in SendChangeByKdsp, so only a CGI change needs it
        // here.
        targets_.search.Pending().Add(KeyOf(change_.row.info));
    }
    return targets_.search.StartRefreshSearch(report_.requestId);
}

}  // namespace vistrel
