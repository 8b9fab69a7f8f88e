/*
 * Creates joinable POSIX threads with a chosen stack size and wraps each in a WorkerThread that
 * owns its handle. Start builds the attributes, gives the new thread a heap copy of the body and
 * returns the handle; Join, move assignment and the destructor each wait for the thread before
 * dropping it.
 */
#include "batch/worker_thread.h"

#include <limits.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

namespace vistrel {
namespace {

void* RunBody(void* arg) {
    // Start releases this pointer only after pthread_create succeeds, so the new thread alone
    // deletes the body, once it returns.
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

// Frees the attribute object on every path out of Start.
class ThreadAttributes {
  public:
    explicit ThreadAttributes(std::size_t stackSize) {
        Check(pthread_attr_init(&attr_));
        // Any request below PTHREAD_STACK_MIN, zero included, is raised to that floor.
        const std::size_t size = std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN);
        if (const int error = pthread_attr_setstacksize(&attr_, size); error != 0) {
            // A throwing constructor runs no destructor, so the attributes are destroyed here
            // before Check throws.
            pthread_attr_destroy(&attr_);
            Check(error);
        }
    }
    ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    const pthread_attr_t* get() const { return &attr_; }

    static void Check(int error) {
        if (error != 0) {
            throw std::system_error(error, std::generic_category(), "thread creation");
        }
    }

  private:
    pthread_attr_t attr_{};
};

}  // namespace

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle_(std::exchange(other.handle_, std::nullopt)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // A thread already held is joined first, so assigning over it never drops a running
        // handle.
        Join();
        handle_ = std::exchange(other.handle_, std::nullopt);
    }
    return *this;
}

WorkerThread WorkerThread::Start(std::size_t stackSize, std::function<void()> body) {
    const ThreadAttributes attributes(stackSize);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t handle{};
    ThreadAttributes::Check(pthread_create(&handle, attributes.get(), RunBody, owned.get()));
    // If pthread_create failed, Check threw above and owned still deleted the body.
    owned.release();  // the new thread owns the body now
    return WorkerThread(handle);
}

void WorkerThread::Join() {
    if (handle_) {
        pthread_join(*handle_, nullptr);
        // Resetting makes a later Join, and so the destructor, do nothing.
        handle_.reset();
    }
}

WorkerThread StartWorkerThread(std::function<void()> body) {
    return WorkerThread::Start(kWorkerStackSize, std::move(body));
}

}  // namespace vistrel
