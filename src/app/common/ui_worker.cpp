/*
 * Runs the work on a new thread and posts the step it returns to the mailbox; that step first
 * joins the finished thread, then runs.
 */
#include "app/common/ui_worker.h"

#include "app/common/ui_mailbox.h"

namespace vistrel {

void UiWorker::Run(std::function<std::function<void()>()> work) {
    // Calling Run while busy waits here for the previous work to end.
    Join();
    thread_ = std::thread([this, work = std::move(work)] {
        auto next = work();
        mailbox_.Post([this, next = std::move(next)] {
            Join();
            next();
        });
    });
}

void UiWorker::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace vistrel
