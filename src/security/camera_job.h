#pragma once

// What the camera jobs of one batch run share.

#include <memory>
#include <mutex>
#include <string>

#include "access/camera_request.h"
#include "batch/batch_job.h"
#include "http/http_stream.h"
#include "platform/cancel_token.h"
#include "platform/clock.h"

namespace vistrel {

struct JobAccess {
    std::mutex& tlsLock;
    Clock& clock = RealClock();
    HttpStreamOpener* opener = nullptr;  // replaces sockets in tests
    bool ipv4Only = false;               // reach every camera by its IPv4 address

    AccessContext ContextFor(const CancelToken& cancel) const {
        return AccessContext{tlsLock, clock, &cancel, opener};
    }
};

// The batch job of a one-camera sequence: it reports "Working", runs
// sequence(AccessContext&) with the run's stop, and reports and keeps the
// result (a struct with outcome, statusKey and detail) in *result.
template <typename Result, typename Sequence>
BatchJob MakeSequenceJob(JobAccess access, std::shared_ptr<Result> result, Sequence sequence) {
    return [access, result = std::move(result), sequence = std::move(sequence)](
               size_t, const CancelToken& cancel, IRowProgress& progress) {
        progress.Update({"Working", "", -1});
        AccessContext context = access.ContextFor(cancel);
        *result = sequence(context);
        progress.Update({result->statusKey, result->detail, -1});
        return result->outcome;
    };
}

// A 401 says the credentials were refused only when the access page chose
// the scheme: without its answer Basic is sent, which a Digest camera
// refuses whatever the password.
inline bool CredentialsRefused(const CameraAnswer& answer, const AccessProbe& probe) {
    return answer.status == 401 && probe.read;
}
inline std::string RefusalDetail(const AccessProbe& probe, const std::string& credentials) {
    return probe.read ? "refused the " + credentials + " (401)"
                      : "answered 401 to Basic credentials; the access page did not answer, so "
                        "the camera's authentication is not known";
}

}  // namespace vistrel
