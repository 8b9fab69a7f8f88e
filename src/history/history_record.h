#pragma once

// What a command did to one camera, collected while it runs and turned into
// a history entry when the camera's row is finished.
//
//   HistoryRecord record("set-network", row);
//   record.Changed("ip", "10.20.0.5", "10.20.0.6");
//   record.AddressAfter("10.20.0.6");
//   record.MarkSecretChanged("password");
//   AppendHistory(record.Finish("ok", detail), error);
//
// No value of a secret can pass through: MarkSecretChanged takes none, and a
// value under a secret's name (see IsSecretName) is dropped.

#include <string>
#include <string_view>

#include "discovery/device_list.h"
#include "history/history_entry.h"
#include "history/history_time.h"

namespace vistrel {

class HistoryRecord {
  public:
    // The camera as it was before the command: MAC, model, server name and
    // the address the list shows.
    HistoryRecord(std::string command, const ServerInfo& before);
    HistoryRecord(std::string command, const DeviceRow& before);

    // The camera's address after the command, when it moved.
    void AddressAfter(std::string address);
    // A value that changed; one that stayed the same is not recorded.
    void Changed(std::string name, std::string oldValue, std::string newValue);
    void MarkSecretChanged(std::string name);

    // The entry, stamped with the time it is finished.
    HistoryEntry Finish(std::string result, std::string detail,
                        HistoryClock::time_point at = HistoryClock::now()) const;

  private:
    HistoryEntry entry_;
};

}  // namespace vistrel
