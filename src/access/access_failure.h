#pragma once

namespace vistrel {

// Why a request to a camera got no answer, as far as the connection can tell.
enum class AccessFailure {
    kNone,
    kRefusedTarget,      // no usable address: nothing was sent
    kUnknownHost,        // the host text does not resolve
    kConnectionRefused,  // nothing listens on the port
    kConnectFailed,      // unreachable, reset, or no socket
    kTlsFailed,          // no TLS object, or the handshake failed
    kNotSent,            // the request could not be built or did not go out whole
    kTurnedAway,         // the Digest challenge request was answered with an error
    kTimedOut,           // a read waited its time-out, or the answer passed its deadline
    kCancelled,          // the run was stopped
    kNoAnswer,           // the camera closed or failed without a status line
};

const char* AccessFailureText(AccessFailure failure);

}  // namespace vistrel
