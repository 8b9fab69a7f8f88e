/*
 * Implements the batch row reporter by appending one Event per Update, Finished or RunFinished
 * call to a single vector under a mutex, so calls from several worker threads are kept in the
 * order they took the lock. Every query helper first copies the whole vector through Events() and
 * then filters the copy without the lock, so a test may read while a run is still reporting.
 * Fields that do not belong to an event's kind hold fixed filler values: row 0, an empty update
 * and kFailed.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "batch/row_reporter.h"

namespace vistrel::test {

// Keeps every call of a batch run, from any thread, in the order they arrived.
class RecordingRowReporter final : public IRowReporter {
  public:
    struct Event {
        enum class Kind { kUpdate, kFinished, kRunFinished };
        Kind kind;
        size_t row = 0;
        RowUpdate update;                          // for kUpdate
        RowOutcome outcome = RowOutcome::kFailed;  // for kFinished
    };

    void Update(size_t row, const RowUpdate& update) override {
        Record({Event::Kind::kUpdate, row, update, RowOutcome::kFailed});
    }
    void Finished(size_t row, RowOutcome outcome) override {
        Record({Event::Kind::kFinished, row, RowUpdate{}, outcome});
    }
    void RunFinished() override {
        Record({Event::Kind::kRunFinished, 0, RowUpdate{}, RowOutcome::kFailed});
    }

    // Returns a copy taken under the lock; a later call may hold more events if the run is still
    // going.
    std::vector<Event> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // (row, outcome) of every Finished call, in arrival order.
    std::vector<std::pair<size_t, RowOutcome>> FinishedRows() const {
        std::vector<std::pair<size_t, RowOutcome>> rows;
        for (const Event& event : Events()) {
            if (event.kind == Event::Kind::kFinished) {
                rows.emplace_back(event.row, event.outcome);
            }
        }
        return rows;
    }

    std::vector<RowUpdate> UpdatesOf(size_t row) const {
        std::vector<RowUpdate> updates;
        for (const Event& event : Events()) {
            if (event.kind == Event::Kind::kUpdate && event.row == row) {
                updates.push_back(event.update);
            }
        }
        return updates;
    }

    size_t RunFinishedCount() const {
        const std::vector<Event> events = Events();
        return std::count_if(events.begin(), events.end(), [](const Event& event) {
            return event.kind == Event::Kind::kRunFinished;
        });
    }

  private:
    void Record(Event event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    // Mutable so the const queries can lock it.
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace vistrel::test
