#pragma once

#include <QObject>

#include <cstddef>
#include <optional>

#include "app/grid/grid_updates.h"
#include "batch/row_reporter.h"

namespace vistrel {

// Where a batch row's report goes in the grid.
struct RowColumns {
    int status = 0;
    std::optional<int> detail;                    // none: details are not shown
    std::optional<int> progress;                  // none: percentages are not shown
    std::optional<int> detailTip = std::nullopt;  // the column whose tooltip shows the detail
};

// Shows a batch run in the grid: row updates go through the grid's coalesced
// path; the end of a row and of the run arrive on the UI thread as signals,
// after the row's last update has reached the grid.
class QtRowReporter : public QObject, public IRowReporter {
    Q_OBJECT
  public:
    // Made on the UI thread. statusText turns a status key into its display
    // text; it runs on the UI thread.
    QtRowReporter(GridUpdates& updates, RowColumns columns, GridUpdates::KeyText statusText,
                  QObject* parent = nullptr);

    // Any thread.
    void Update(size_t row, const RowUpdate& update) override;
    void Finished(size_t row, RowOutcome outcome) override;
    void RunFinished() override;

  signals:
    void rowFinished(int row, vistrel::RowOutcome outcome);
    void runFinished();

  private:
    GridUpdates& updates_;
    RowColumns columns_;
};

}  // namespace vistrel
