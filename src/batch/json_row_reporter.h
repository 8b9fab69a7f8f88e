#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "batch/row_reporter.h"

namespace vistrel {

// Reports a batch run as JSON lines for the command line, one object per call:
//   {"event":"update","row":3,"status":"Working","percent":40}
//   {"event":"finished","row":3,"outcome":"succeeded"}
//   {"event":"run-finished"}
// An update leaves out the fields it does not change.
class JsonRowReporter final : public IRowReporter {
  public:
    explicit JsonRowReporter(std::ostream& out) : out_(out) {}

    void Update(size_t row, const RowUpdate& update) override;
    void Finished(size_t row, RowOutcome outcome) override;
    void RunFinished() override;

  private:
    void WriteLine(const std::string& line);

    std::mutex mutex_;  // workers report at the same time; lines must not interleave
    std::ostream& out_;
};

}  // namespace vistrel
