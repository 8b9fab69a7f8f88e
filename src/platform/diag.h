#pragma once

namespace vistrel {

// Debug lines of the low-level network code. Nothing reads them, so they stay
// off unless VISTREL_DIAG is set, and go to stderr to keep machine-readable
// output on stdout clean.
void Diag(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vistrel
