#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

namespace vistrel {

// Hands work from any thread to the UI thread, in order, without waiting for
// it. The work travels through this object's own lock; Qt only carries a
// wake-up call that holds none of our data, so the hand-over is visible to
// the thread checkers and nothing a worker made is freed on another thread
// behind their back.
class UiMailbox final : public QObject {
    Q_OBJECT
  public:
    explicit UiMailbox(QObject* parent = nullptr) : QObject(parent) {}
    void Post(std::function<void()> work);

  private:
    Q_INVOKABLE void Drain();

    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
    bool wakeQueued_ = false;
};

}  // namespace vistrel
