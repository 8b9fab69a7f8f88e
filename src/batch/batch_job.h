#pragma once

#include <cstddef>
#include <functional>

#include "batch/row_reporter.h"
#include "platform/cancel_token.h"

namespace vistrel {

// What a running job may say about its own row. The runner alone reports when
// a row or the run has finished, so a job cannot report either twice.
class IRowProgress {
  public:
    virtual ~IRowProgress() = default;
    virtual void Update(const RowUpdate& update) = 0;
};

// One row's work. A feature builds it from copies of everything it needs (row
// record, credentials, options), so it never reads a widget or shared state.
// It polls the token between steps and returns how the row ended; an exception
// it throws fails the row.
using BatchJob =
    std::function<RowOutcome(size_t row, const CancelToken& cancel, IRowProgress& progress)>;

}  // namespace vistrel
