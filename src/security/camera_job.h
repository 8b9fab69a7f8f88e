#pragma once

// What the camera jobs of one batch run share.

#include <mutex>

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

}  // namespace vistrel
