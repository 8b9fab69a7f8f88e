/*
 * Turns each camera's verdict into the batch's exit status. With no failure the result is success,
 * or not-confirmed if any row is unconfirmed; an empty span counts as success.
 */
#include "cli/batch_exit.h"

#include <algorithm>

namespace vistrel::cli {

BatchExit BatchExitCode(std::span<const RowVerdict> rows) {
    const auto failed = [](const RowVerdict& row) { return !row.succeeded; };
    if (std::none_of(rows.begin(), rows.end(), failed)) {
        const bool unconfirmed = std::any_of(rows.begin(), rows.end(),
                                             [](const RowVerdict& row) { return row.unconfirmed; });
        return unconfirmed ? kBatchNotConfirmed : kBatchSucceeded;
    }
    // Password-refused applies only when every failed row failed on a 401. One other failure among
    // them gives some-failed.
    const bool onlyPasswords = std::all_of(rows.begin(), rows.end(), [](const RowVerdict& row) {
        return row.succeeded || row.passwordRefused;
    });
    return onlyPasswords ? kBatchPasswordRefused : kBatchSomeFailed;
}

}  // namespace vistrel::cli
