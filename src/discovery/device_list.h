#pragma once

// The rows of found cameras, each a copy of the camera's search reply. One
// lock serialises the search thread and the thread that handles set replies.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "discovery/kdsp_packet.h"
#include "discovery/search_filter.h"

namespace vistrel {

struct DeviceRow {
    KdspPacket packet{};
    int interfaceIndex = 0;  // where its reply arrived, for link-local hosts
};

struct StatusCounts {
    int total = 0;
    int found = 0;
    int timedOut = 0;
};

enum class MergeResult { Updated, Added, Filtered };

class DeviceList {
  public:
    size_t Size() const;
    std::optional<DeviceRow> Row(size_t index) const;
    std::vector<DeviceRow> Snapshot() const;
    void Clear();
    // Appends a row as it stands (rows read back from files, tests).
    size_t Append(const DeviceRow& row);

    // The keys a search tells the cameras it already has: rows with an address
    // that are not waiting for an answer; at most 1024.
    std::vector<uint8_t> KeyList() const;
    void MarkAllSearching();
    // Rows still Searching become TimedOut; returns how many.
    int TimeOutSearching();

    // A search reply: updates the row of the same camera (keeping its status,
    // Searching becomes Found, and its address when the reply carries the
    // refusal address) or appends a Found row when the filter lets it in.
    MergeResult MergeSearchReply(const KdspPacket& packet, int interfaceIndex,
                                 const SearchFilter& filter, size_t& rowIndex);

    // A set reply that refused the password marks (or adds) the camera's row
    // AuthFailed; any other set reply changes nothing. Returns the row touched.
    std::optional<size_t> ApplySetReply(const KdspPacket& packet);

    // Sets the status of the camera's row (found by device key, so rows added
    // meanwhile cannot shift it); the row as it now is, none when not listed.
    std::optional<DeviceRow> MarkStatus(const ServerInfo& camera, RowStatus status);

    StatusCounts Counts() const;

  private:
    std::optional<size_t> FindLocked(const ServerInfo& info) const;

    mutable std::mutex mutex_;
    std::vector<DeviceRow> rows_;
};

// Cameras whose change waits to be confirmed by a refresh search.
class PendingChangeTable {
  public:
    static constexpr size_t kCapacity = 1024;

    bool Add(std::span<const uint8_t, kDeviceKeySize> key);
    // Clears the first entry with this key; true when one was cleared.
    bool Remove(std::span<const uint8_t, kDeviceKeySize> key);
    size_t Count() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::array<uint8_t, kDeviceKeySize>> keys_;
};

}  // namespace vistrel
