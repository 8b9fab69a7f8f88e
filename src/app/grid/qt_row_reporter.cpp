/*
 * Turns a batch run's reports, which arrive on any thread, into posts on the grid's shared
 * GridUpdates. Row numbers that do not fit in an int are dropped. The status goes in as a key
 * translated on the UI thread, the detail as text and/or a tooltip, and the percentage when one is
 * given. Row and run endings are queued as notices, so their signals fire after the cell values
 * posted earlier.
 */
#include "app/grid/qt_row_reporter.h"

#include <climits>
#include <utility>

namespace vistrel {

namespace {

std::optional<int> GridRow(size_t row) {
    if (row > static_cast<size_t>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(row);
}

}  // namespace

QtRowReporter::QtRowReporter(GridUpdates& updates, RowColumns columns,
                             GridUpdates::KeyText statusText, QObject* parent)
    : QObject(parent), updates_(updates), columns_(columns) {
    // Installs the lookup on the shared GridUpdates, replacing any set before.
    updates_.SetKeyText(std::move(statusText));
}

void QtRowReporter::Update(size_t row, const RowUpdate& update) {
    const std::optional<int> gridRow = GridRow(row);
    if (!gridRow) {
        return;
    }
    // An empty status key leaves the status cell as it is.
    if (!update.statusKey.empty()) {
        updates_.PostKey(*gridRow, columns_.status, update.statusKey);
    }
    if (columns_.detail && !update.detail.empty()) {
        updates_.PostText(*gridRow, *columns_.detail, QString::fromStdString(update.detail));
    }
    if (columns_.detailTip && !update.detail.empty()) {
        updates_.PostToolTip(*gridRow, *columns_.detailTip, QString::fromStdString(update.detail));
    }
    // A negative percentage means none was reported. Example: -1 posts nothing, while 0 does post.
    if (columns_.progress && update.percent >= 0) {
        updates_.PostPercent(*gridRow, *columns_.progress, update.percent);
    }
}

// Behind the row's last values: a notice runs after the cells posted before it.
void QtRowReporter::Finished(size_t row, RowOutcome outcome) {
    const std::optional<int> gridRow = GridRow(row);
    if (!gridRow) {
        return;
    }
    // The signal is emitted from Drain on the UI thread, so the reporter must outlive every notice
    // it has queued.
    updates_.PostNotice([this, r = *gridRow, outcome] { emit rowFinished(r, outcome); });
}

void QtRowReporter::RunFinished() {
    updates_.PostNotice([this] { emit runFinished(); });
}

}  // namespace vistrel
