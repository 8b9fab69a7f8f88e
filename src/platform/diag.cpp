/*
 * Writes printf-style debug lines to stderr, but only when VISTREL_DIAG is set.
 */
#include "platform/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vistrel {

namespace {
bool DiagEnabled() {
    // Read once per process, so setting the variable later has no effect.
    static const bool enabled = std::getenv("VISTREL_DIAG") != nullptr;
    return enabled;
}
}  // namespace

void Diag(const char* format, ...) {
    if (!DiagEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace vistrel
