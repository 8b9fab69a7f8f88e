#pragma once

#include <span>

namespace vistrel::cli {

// The exit statuses every batch command shares; 3 and 4 are the search's
// (the KDSP client could not start, no interface with IPv4).
enum BatchExit : int {
    kBatchSucceeded = 0,        // every camera succeeded
    kBatchSomeFailed = 1,       // some camera failed
    kBatchRefused = 2,          // usage error or entries refused; nothing was sent
    kBatchNotFound = 5,         // a selected camera did not answer; nothing was sent
    kBatchPasswordRefused = 7,  // every failure was a refused password
    kBatchNotConfirmed = 8,     // every camera succeeded, not every one confirmed it
};

// How one camera's run ended, as far as the exit status cares.
struct RowVerdict {
    bool succeeded = false;
    bool passwordRefused = false;  // failed because the camera answered 401
    bool unconfirmed = false;      // succeeded, but the change could not be confirmed
};

BatchExit BatchExitCode(std::span<const RowVerdict> rows);

}  // namespace vistrel::cli
