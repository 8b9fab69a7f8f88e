/*
 * Collects one command's effect on one camera and stamps it into a HistoryEntry. The constructor
 * takes a snapshot of the camera, and Changed and MarkSecretChanged add changes in call order.
 * Finish copies the result without touching the record.
 */
#include "history/history_record.h"

#include "discovery/device_row_format.h"

namespace vistrel {

HistoryRecord::HistoryRecord(std::string command, const ServerInfo& before) {
    entry_.command = std::move(command);
    entry_.mac = MacText(before);
    entry_.model = FieldText(before.model);
    entry_.name = FieldText(before.serverName);
    entry_.addressBefore = ShownIpText(before);
    entry_.addressAfter = entry_.addressBefore;
}

HistoryRecord::HistoryRecord(std::string command, const DeviceRow& before)
    : HistoryRecord(std::move(command), before.packet.info) {}

void HistoryRecord::AddressAfter(std::string address) {
    entry_.addressAfter = std::move(address);
}

void HistoryRecord::Changed(std::string name, std::string oldValue, std::string newValue) {
    // The name is checked before the values are compared, so a secret is recorded as changed even
    // when both values are equal.
    if (IsSecretName(name)) {
        MarkSecretChanged(std::move(name));
        return;
    }
    if (oldValue != newValue) {
        entry_.changes.push_back({std::move(name), std::move(oldValue), std::move(newValue)});
    }
}

void HistoryRecord::MarkSecretChanged(std::string name) {
    entry_.changes.push_back({std::move(name), "", "", true});
}

HistoryEntry HistoryRecord::Finish(std::string result, std::string detail,
                                   HistoryClock::time_point at) const {
    // A copy, so Finish is const and may be called more than once.
    HistoryEntry entry = entry_;
    entry.time = HistoryTimeText(at);
    entry.result = std::move(result);
    entry.detail = std::move(detail);
    return entry;
}

}  // namespace vistrel
