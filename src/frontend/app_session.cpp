/*
 * Forwards each search report to whichever observer is in target at the moment of the call, and
 * drops the report when there is none. The atomic pointer lets the search thread read target while
 * another thread sets it.
 */
#include "frontend/app_session.h"

namespace vistrel {

void AppSession::Relay::OnSearchProgress(int percent) {
    // The pointer is loaded once, so the null check and the call use the same observer.
    if (ISearchObserver* observer = target.load()) {
        observer->OnSearchProgress(percent);
    }
}

void AppSession::Relay::OnSearchCount(int listed) {
    if (ISearchObserver* observer = target.load()) {
        observer->OnSearchCount(listed);
    }
}

void AppSession::Relay::OnRowAdded(size_t row) {
    if (ISearchObserver* observer = target.load()) {
        observer->OnRowAdded(row);
    }
}

void AppSession::Relay::OnRowUpdated(size_t row) {
    if (ISearchObserver* observer = target.load()) {
        observer->OnRowUpdated(row);
    }
}

void AppSession::Relay::OnSearchFinished(const SearchOutcome& outcome) {
    if (ISearchObserver* observer = target.load()) {
        observer->OnSearchFinished(outcome);
    }
}

}  // namespace vistrel
