/*
 * Decides how one camera's network change is made and sends it. A listed row picks its dialog, and
 * its generation and web mode pick CGI or a KDSP set request. Several selected rows pick single-
 * or multi-camera mode. CheckNewAddress probes a new static address first. SendNetworkChange then
 * routes the change: the CGI path reports the web server's answer, and the KDSP path sends on
 * every interface and leaves the camera pending for a later search to confirm.
 */
#include "netsetup/network_setup.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

// A row of kind 'I' gets the plain network dialog even when its record reports wireless; a
// wireless camera gets the host-AP dialog only when its mark is 'A'.
SetupDialog ChooseSetupDialog(const KdspPacket& row) {
    if (row.hdr.kind == 'I' || !HasWireless(row.info)) {
        return SetupDialog::Network;
    }
    return row.info.hostApMark == 'A' ? SetupDialog::HostAp : SetupDialog::Wireless;
}

SetupSelection ChooseSetupSelection(const std::vector<size_t>& selected,
                                    const std::vector<uint32_t>& webModes,
                                    std::optional<size_t> mark) {
    // The mark counts only when it is one of the selected rows.
    const bool markSelected =
        mark && std::find(selected.begin(), selected.end(), *mark) != selected.end();
    // selected must not be empty, since front() is read before any size check. Example: rows {3,
    // 5, 7} with mark 5 give 5; with mark 9 or no mark they give 3.
    const size_t single = markSelected ? *mark : selected.front();
    if (selected.size() == 1) {
        return {false, selected.front()};
    }
    // Any web mode 8 among the modes forces single-camera mode on the marked or first row.
    // Otherwise several rows give multi-camera mode, whose row field stays 0.
    const bool anyMode8 = std::find(webModes.begin(), webModes.end(), 8u) != webModes.end();
    return anyMode8 ? SetupSelection{false, single} : SetupSelection{true, 0};
}

bool ChangesByCgi(const KdspPacket& row, SetupDialog dialog) {
    if (Generation(row.hdr) != 'K' || dialog == SetupDialog::HostAp) {
        return false;
    }
    const uint32_t mode = row.info.webMode;
    return mode == 2 || mode == 4 || (mode == 8 && dialog == SetupDialog::Wireless);
}

std::vector<uint8_t> NetworkSetPayload(const KdspPacket& row, const ServerInfo& image,
                                       SaveOption save) {
    // Working on a copy leaves the caller's image as it was; only K images lose their four IPv6
    // fields.
    ServerInfo edited = image;
    const char generation = Generation(row.hdr);
    if (generation == 'K') {
        std::memset(edited.ipv6Address, 0, sizeof edited.ipv6Address);
        std::memset(edited.ipv6Text2, 0, sizeof edited.ipv6Text2);
        std::memset(edited.ipv6Text3, 0, sizeof edited.ipv6Text3);
        std::memset(edited.ipv6Text4, 0, sizeof edited.ipv6Text4);
    }
    // SaveConfiguration and SaveNetworkOnly both send 1; only NotSaving sends 0.
    const uint32_t saveConfig = save == SaveOption::NotSaving ? 0 : 1;
    return BuildSetPayload(generation, edited, saveConfig);
}

EchoResult IcmpAddressProbe::Probe(uint32_t address) {
    return IcmpEcho(address, std::chrono::milliseconds(2000));
}

AddressCheck CheckNewAddress(const NetworkChange& change, IAddressProbe& probe) {
    // IsDhcpType covers both DHCP forms, so a DHCP-with-AP camera is not probed either. The
    // address is compared with the one the camera was listed with.
    if (IsDhcpType(change.image.ipType) || change.image.ipAddress == change.row.info.ipAddress) {
        return AddressCheck::NotNeeded;
    }
    switch (probe.Probe(change.image.ipAddress)) {
        case EchoResult::Reply:
            return AddressCheck::InUse;
        case EchoResult::NoReply:
            return AddressCheck::Free;
        case EchoResult::Unavailable:
            return AddressCheck::Unavailable;
    }
    return AddressCheck::Unavailable;
}

namespace {

ChangeOutcome OutcomeOf(CgiResult result) {
    switch (result) {
        case CgiResult::kChanged:
            return ChangeOutcome::ChangedByCgi;
        case CgiResult::kRefused:
            return ChangeOutcome::PasswordRefused;
        case CgiResult::kUnreachable:
            return ChangeOutcome::WebServerUnreachable;
        case CgiResult::kCancelled:
            return ChangeOutcome::Cancelled;
    }
    return ChangeOutcome::WebServerUnreachable;
}

}  // namespace

void SetRequestPacer::Sent() {
    // The count is raised before the test, so the pause follows the 16th, 32nd and later requests,
    // never the first.
    if (++sent_ % kBurst == 0) {
        clock_.SleepFor(kPause);
    }
}

ChangeOutcome SendChangeByKdsp(const NetworkChange& change, CKdspClient& client,
                               const InterfaceSockets& sockets, uint32_t requestId,
                               PendingChangeTable& pending) {
    const auto payload = NetworkSetPayload(change.row, change.image, change.save);
    const char generation = Generation(change.row.hdr);
    bool sent = false;
    // The |= lets every interface get the request even after one succeeded. A positive return from
    // the client counts as sent.
    for (size_t i = 0; i < sockets.size(); ++i) {
        sent |= client.SendSetRequest(sockets.socket(i), generation, requestId, change.tag,
                                      change.password, payload) > 0;
    }
    if (!sent) {
        return ChangeOutcome::SendFailed;
    }
    pending.Add(
        std::span<const uint8_t, kDeviceKeySize>(change.row.info.deviceKey, kDeviceKeySize));
    return ChangeOutcome::SentByKdsp;
}

ChangeReport SendNetworkChange(const NetworkChange& change, CKdspClient& client,
                               const InterfaceSockets& sockets, INetworkCgi& cgi,
                               uint32_t requestId, PendingChangeTable& pending) {
    // A CGI change leaves the pending table untouched and carries its run in the report; a KDSP
    // change reports an empty CgiRun.
    if (ChangesByCgi(change.row, change.dialog)) {
        const CgiRun run = cgi.Run(change);
        return {OutcomeOf(run.result), run};
    }
    return {SendChangeByKdsp(change, client, sockets, requestId, pending), {}};
}

}  // namespace vistrel
