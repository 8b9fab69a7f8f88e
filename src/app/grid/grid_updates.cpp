/*
 * Worker threads post cell values into a map keyed by row and column, guarded by a mutex. The
 * first post after a drain queues exactly one Drain call on the object's thread. Drain takes the
 * whole map and the notice list under the lock. It then turns status keys into texts, builds one
 * CellPatch per cell, applies them to the model, and only then runs the notices. This order is
 * what lets a notice follow the values posted before it.
 */
#include "app/grid/grid_updates.h"

#include <utility>
#include <vector>

#include "app/grid/grid_model.h"

namespace vistrel {

namespace {

std::uint64_t CellKey(int row, int column) {
    // The row goes in the high 32 bits and the column in the low ones. Example: row 3, column 2
    // gives (3 << 32) | 2. RowOf and ColumnOf split the key back apart.
    return (std::uint64_t{static_cast<std::uint32_t>(row)} << 32) |
           static_cast<std::uint32_t>(column);
}

int RowOf(std::uint64_t key) {
    return static_cast<int>(static_cast<std::uint32_t>(key >> 32));
}

int ColumnOf(std::uint64_t key) {
    return static_cast<int>(static_cast<std::uint32_t>(key));
}

}  // namespace

GridUpdates::GridUpdates(GridModel& model, QObject* parent) : QObject(parent), model_(model) {}

void GridUpdates::PostText(int row, int column, const QString& text) {
    Post(row, column, [&](Pending& pending) { pending.text = text; });
}

void GridUpdates::PostKey(int row, int column, const std::string& key) {
    Post(row, column, [&](Pending& pending) { pending.text = key; });
}

void GridUpdates::PostPercent(int row, int column, int percent) {
    Post(row, column, [&](Pending& pending) { pending.percent = percent; });
}

void GridUpdates::PostToolTip(int row, int column, const QString& text) {
    Post(row, column, [&](Pending& pending) { pending.toolTip = text; });
}

void GridUpdates::SetKeyText(KeyText keyText) {
    keyText_ = std::move(keyText);
}

void GridUpdates::Post(int row, int column, const std::function<void(Pending&)>& change) {
    std::lock_guard lock(mutex_);
    // Posts to the same cell merge before a drain. A text and a percentage both survive, while a
    // later text or key replaces an earlier one, because they share one variant.
    change(pending_[CellKey(row, column)]);
    ScheduleDrain();
}

void GridUpdates::PostNotice(std::function<void()> notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
    ScheduleDrain();
}

void GridUpdates::ScheduleDrain() {
    // exchange returns the old flag, so only the post that finds no drain scheduled queues one;
    // later posts just add to the map.
    if (!std::exchange(drainScheduled_, true)) {
        // A queued call runs Drain in the event loop of the thread that owns this object, not on
        // the posting thread.
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
    }
}

void GridUpdates::Drain() {
    std::unordered_map<std::uint64_t, Pending> ready;
    std::vector<std::function<void()>> notices;
    {
        std::lock_guard lock(mutex_);
        ready.swap(pending_);
        notices.swap(notices_);
        // The flag is cleared under the same lock as the swap, so a post that lands after the swap
        // schedules a fresh drain instead of being left behind.
        drainScheduled_ = false;
    }
    // Many rows share a few status keys: each is looked up once per drain.
    std::unordered_map<std::string, QString> keyTexts;
    const auto textOfKey = [&](const std::string& key) -> const QString& {
        auto [found, added] = keyTexts.try_emplace(key);
        if (added) {
            // Without a KeyText function, the key itself is shown as text.
            found->second = keyText_ ? keyText_(key) : QString::fromStdString(key);
        }
        return found->second;
    };
    std::vector<CellPatch> patches;
    patches.reserve(ready.size());
    for (const auto& [key, pending] : ready) {
        // The text starts empty, so a cell that was posted only a percentage or tooltip keeps its
        // text.
        CellPatch patch{RowOf(key), ColumnOf(key), std::nullopt, pending.percent, pending.toolTip};
        if (const auto* text = std::get_if<QString>(&pending.text)) {
            patch.text = *text;
        } else if (const auto* textKey = std::get_if<std::string>(&pending.text)) {
            patch.text = textOfKey(*textKey);
        }
        patches.push_back(std::move(patch));
    }
    // Model changes and key lookups run outside the lock, so posting threads never wait on them.
    model_.ApplyPatches(patches);
    for (auto& notice : notices) {
        notice();
    }
}

}  // namespace vistrel
