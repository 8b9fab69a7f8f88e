#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace vistrel {

// Stack of every batch thread. A run over 1024 cameras starts 1024 threads at
// once (a firmware upgrade waits minutes, so rows cannot queue behind a small
// pool); with the default 8 MiB stacks that would reserve 8 GiB. A job's deepest
// path (HTTP, TLS, JSON) needs far less than this.
inline constexpr std::size_t kWorkerStackSize = 256 * 1024;

// A joinable thread created with a chosen stack size, which std::thread cannot
// do. Joins when destroyed.
class WorkerThread {
  public:
    WorkerThread() = default;
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { Join(); }

    // Throws std::system_error when the thread cannot be created. The body
    // must not throw.
    static WorkerThread Start(std::size_t stackSize, std::function<void()> body);

    bool Joinable() const { return handle_.has_value(); }
    void Join();

  private:
    explicit WorkerThread(pthread_t handle) : handle_(handle) {}

    std::optional<pthread_t> handle_;
};

// How the batch runner starts its threads; tests substitute one that fails.
using ThreadStarter = std::function<WorkerThread(std::function<void()> body)>;

// Starts a thread with kWorkerStackSize.
WorkerThread StartWorkerThread(std::function<void()> body);

}  // namespace vistrel
