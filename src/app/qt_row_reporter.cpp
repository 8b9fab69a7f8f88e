/*
 * Carries row reports from jobs to a Qt grid. Cell changes are posted through GridUpdates by
 * column, while row and run endings are queued onto this object's thread as signals. Job rows are
 * size_t and grid rows are int, so a report for a row the grid cannot address is dropped.
 */
#include "app/qt_row_reporter.h"

#include <climits>
#include <utility>

namespace vistrel {

namespace {

// Returns nothing for a row above INT_MAX rather than truncating it to a wrong grid row; Update
// and Finished then ignore that report.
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
    updates_.SetKeyText(std::move(statusText));
}

void QtRowReporter::Update(size_t row, const RowUpdate& update) {
    const std::optional<int> gridRow = GridRow(row);
    if (!gridRow) {
        return;
    }
    if (!update.statusKey.empty()) {
        updates_.PostKey(*gridRow, columns_.status, update.statusKey);
    }
    // The detail and progress columns are optional, so a reporter built without one ignores that
    // part of an update; a negative percent carries no progress.
    if (columns_.detail && !update.detail.empty()) {
        updates_.PostText(*gridRow, *columns_.detail, QString::fromStdString(update.detail));
    }
    if (columns_.progress && update.percent >= 0) {
        updates_.PostPercent(*gridRow, *columns_.progress, update.percent);
    }
}

// Queued behind the drains the row's updates asked for: the UI thread's
// events run in the order they were posted.
void QtRowReporter::Finished(size_t row, RowOutcome outcome) {
    const std::optional<int> gridRow = GridRow(row);
    if (!gridRow) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, r = *gridRow, outcome] { emit rowFinished(r, outcome); },
        Qt::QueuedConnection);
}

void QtRowReporter::RunFinished() {
    // It is queued the same way as Finished, so it arrives after every rowFinished posted before
    // this call.
    QMetaObject::invokeMethod(
        this, [this] { emit runFinished(); }, Qt::QueuedConnection);
}

}  // namespace vistrel
