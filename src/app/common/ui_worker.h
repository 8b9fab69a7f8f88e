#pragma once

#include <functional>
#include <thread>

namespace vistrel {

class UiMailbox;

// One step at a time on a worker thread: the work runs there, and the step it
// returns runs on the UI thread once the worker is joined, so the next step
// may start another.
class UiWorker {
  public:
    explicit UiWorker(UiMailbox& mailbox) : mailbox_(mailbox) {}
    ~UiWorker() { Join(); }
    UiWorker(const UiWorker&) = delete;
    UiWorker& operator=(const UiWorker&) = delete;

    bool Busy() const { return thread_.joinable(); }
    void Run(std::function<std::function<void()>()> work);
    // Waits for the work (not its UI step); the owner cancels it first.
    void Join();

  private:
    UiMailbox& mailbox_;
    std::thread thread_;
};

}  // namespace vistrel
