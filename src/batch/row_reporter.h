#pragma once

#include <cstddef>
#include <string>

namespace vistrel {

enum class RowOutcome { kSucceeded, kFailed, kCancelled };

// What a worker says about its row. Empty texts and a negative percent leave
// the row's earlier value as it is, so a progress tick does not wipe a status.
struct RowUpdate {
    std::string statusKey;  // language key of the status cell ("Working", "OK", "Fail")
    std::string detail;     // extra text for the row (a version, an error text)
    int percent = -1;       // 0..100 for progress cells
};

// How a batch run tells its front end about each row. Called from worker
// threads; an implementation never blocks on the UI thread.
class IRowReporter {
  public:
    virtual ~IRowReporter() = default;
    virtual void Update(size_t row, const RowUpdate& update) = 0;
    // Once per row, after its last Update.
    virtual void Finished(size_t row, RowOutcome outcome) = 0;
    // Once per run, after every row finished.
    virtual void RunFinished() = 0;
};

}  // namespace vistrel
