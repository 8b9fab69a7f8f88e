#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vistrel {

class GridModel;

// Carries cell values from worker threads to the grid. Posting never waits
// for the UI thread: the latest value per cell is kept, and the first post
// after a drain asks the UI thread for one more drain. A drain redraws the
// changed cells only; it never resets the model, so an open editor and what
// the user typed in it survive.
class GridUpdates : public QObject {
    Q_OBJECT
  public:
    using KeyText = std::function<QString(const std::string& key)>;

    // Made on the UI thread; the owner joins every posting thread before
    // destroying it.
    explicit GridUpdates(GridModel& model, QObject* parent = nullptr);

    // Any thread.
    void PostText(int row, int column, const QString& text);
    // A language key, turned into its text on the UI thread when drained:
    // only the last key per cell is looked up, and the lookup need not be
    // safe from worker threads.
    void PostKey(int row, int column, const std::string& key);
    void PostPercent(int row, int column, int percent);
    void PostToolTip(int row, int column, const QString& text);

    // Any thread: runs on the UI thread after every cell value posted before it.
    void PostNotice(std::function<void()> notice);

    // UI thread, before keys are posted. Without it a key is shown as it is.
    void SetKeyText(KeyText keyText);

  private:
    struct Pending {
        std::variant<std::monostate, QString, std::string> text;  // none, text or key
        std::optional<int> percent;
        std::optional<QString> toolTip;
    };

    void Post(int row, int column, const std::function<void(Pending&)>& change);
    // Called under the lock. The wake-up carries none of our data: values and
    // notices travel through the lock, where the thread checkers see them.
    void ScheduleDrain();
    Q_INVOKABLE void Drain();

    GridModel& model_;
    KeyText keyText_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Pending> pending_;  // by row and column
    std::vector<std::function<void()>> notices_;
    bool drainScheduled_ = false;
};

}  // namespace vistrel
