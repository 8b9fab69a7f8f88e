#pragma once

// What the camera jobs of one batch run share.

#include <mutex>
#include <string>

#include "access/camera_request.h"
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
