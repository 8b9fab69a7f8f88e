/*
 * Keeps the table of found cameras and the set of cameras awaiting confirmation, each behind its
 * own mutex so the search thread and other threads can share them. Every public DeviceList method
 * holds the lock for its whole body and returns copies or indices, never references into rows_. A
 * search marks all rows Searching, merges replies through MergeSearchReply and finally turns
 * leftover Searching rows TimedOut, while set replies go through ApplySetReply. Rows are matched
 * by device key. The status lives inside the stored packet's info, so it must be set again
 * whenever the packet is replaced.
 */
#include "discovery/device_list.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

size_t DeviceList::Size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

// Returns a copy, so the row stays valid after the lock is released; an index past the end gives
// none.
std::optional<DeviceRow> DeviceList::Row(size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) {
        return std::nullopt;
    }
    return rows_[index];
}

std::vector<DeviceRow> DeviceList::Snapshot() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

void DeviceList::Clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

// Returns the new row's index, counted from zero.
size_t DeviceList::Append(const DeviceRow& row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
    return rows_.size() - 1;
}

// Keys are concatenated into one flat byte vector, kDeviceKeySize bytes per row. Rows without an
// address or still Searching are skipped, so at the start of a search the list is empty and grows
// as rows answer. The loop stops once kMaxSearchKeys keys are in.
std::vector<uint8_t> DeviceList::KeyList() const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> keys;
    for (const DeviceRow& row : rows_) {
        if (keys.size() / kDeviceKeySize >= kMaxSearchKeys) {
            break;
        }
        const ServerInfo& info = row.packet.info;
        if (info.ipAddress != 0 && GetRowStatus(info) != RowStatus::Searching) {
            keys.insert(keys.end(), info.deviceKey, info.deviceKey + kDeviceKeySize);
        }
    }
    return keys;
}

void DeviceList::MarkAllSearching() {
    std::lock_guard lock(mutex_);
    for (DeviceRow& row : rows_) {
        SetRowStatus(row.packet.info, RowStatus::Searching);
    }
}

int DeviceList::TimeOutSearching() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (DeviceRow& row : rows_) {
        if (GetRowStatus(row.packet.info) == RowStatus::Searching) {
            SetRowStatus(row.packet.info, RowStatus::TimedOut);
            ++count;
        }
    }
    return count;
}

// Scans for the first row with the same device key; the caller must already hold mutex_.
std::optional<size_t> DeviceList::FindLocked(const ServerInfo& info) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const DeviceRow& row) {
        return SameDeviceKey(row.packet.info, info);
    });
    if (it == rows_.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - rows_.begin());
}

MergeResult DeviceList::MergeSearchReply(const KdspPacket& packet, int interfaceIndex,
                                         const SearchFilter& filter, size_t& rowIndex) {
    std::lock_guard lock(mutex_);
    if (const auto found = FindLocked(packet.info)) {
        DeviceRow& row = rows_[*found];
        RowStatus status = GetRowStatus(row.packet.info);
        // Replacing the packet overwrites the status stored in it, so the old status is read
        // first. AuthFailed or TimedOut survive the update, and only Searching becomes Found.
        if (status == RowStatus::Searching) {
            status = RowStatus::Found;
        }
        const uint32_t keptAddress = row.packet.info.ipAddress;
        row.packet = packet;
        row.interfaceIndex = interfaceIndex;
        SetRowStatus(row.packet.info, status);
        // A reply carrying the refusal address keeps the row's earlier address instead of storing
        // that marker.
        if (packet.info.ipAddress == kAuthRefusedAddress) {
            row.packet.info.ipAddress = keptAddress;
        }
        rowIndex = *found;
        return MergeResult::Updated;
    }
    DeviceRow row{packet, interfaceIndex};
    // The status is set to Found before filtering, so the filter judges the row as it would be
    // listed. A filtered reply stores nothing and leaves rowIndex untouched.
    SetRowStatus(row.packet.info, RowStatus::Found);
    if (!filter.Accepts(row.packet.info)) {
        return MergeResult::Filtered;
    }
    rows_.push_back(row);
    rowIndex = rows_.size() - 1;
    return MergeResult::Added;
}

std::optional<size_t> DeviceList::ApplySetReply(const KdspPacket& packet) {
    // The test uses the packet alone, so the lock is taken only for replies that change a row.
    if (packet.hdr.op != kOpSetReply || packet.info.ipAddress != kAuthRefusedAddress) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (const auto found = FindLocked(packet.info)) {
        DeviceRow& row = rows_[*found];
        const uint32_t keptAddress = row.packet.info.ipAddress;
        row.packet = packet;
        row.packet.info.ipAddress = keptAddress;
        SetRowStatus(row.packet.info, RowStatus::AuthFailed);
        return *found;
    }
    // An unknown camera is added with interface index 0, since no arrival interface is passed in.
    DeviceRow row{packet, 0};
    SetRowStatus(row.packet.info, RowStatus::AuthFailed);
    rows_.push_back(row);
    return rows_.size() - 1;
}

std::optional<DeviceRow> DeviceList::MarkStatus(const ServerInfo& camera, RowStatus status) {
    std::lock_guard lock(mutex_);
    const auto found = FindLocked(camera);
    if (!found) {
        return std::nullopt;
    }
    SetRowStatus(rows_[*found].packet.info, status);
    return rows_[*found];
}

// total counts every row, so Searching and AuthFailed rows make it exceed found plus timedOut.
StatusCounts DeviceList::Counts() const {
    std::lock_guard lock(mutex_);
    StatusCounts counts;
    counts.total = static_cast<int>(rows_.size());
    for (const DeviceRow& row : rows_) {
        const RowStatus status = GetRowStatus(row.packet.info);
        counts.found += status == RowStatus::Found ? 1 : 0;
        counts.timedOut += status == RowStatus::TimedOut ? 1 : 0;
    }
    return counts;
}

// Refuses a key once kCapacity entries are held. The same key may be added twice, and it then
// needs two removals.
bool PendingChangeTable::Add(std::span<const uint8_t, kDeviceKeySize> key) {
    std::lock_guard lock(mutex_);
    if (keys_.size() >= kCapacity) {
        return false;
    }
    std::array<uint8_t, kDeviceKeySize> entry;
    std::copy(key.begin(), key.end(), entry.begin());
    keys_.push_back(entry);
    return true;
}

bool PendingChangeTable::Remove(std::span<const uint8_t, kDeviceKeySize> key) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const auto& entry) {
        return std::equal(entry.begin(), entry.end(), key.begin());
    });
    if (it == keys_.end()) {
        return false;
    }
    keys_.erase(it);
    return true;
}

size_t PendingChangeTable::Count() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
}

void PendingChangeTable::Clear() {
    std::lock_guard lock(mutex_);
    keys_.clear();
}

}  // namespace vistrel
