#pragma once

namespace vistrel {

// Runs the calling thread below normal priority, so long background work
// leaves the window responsive. Best effort: a refusal changes nothing.
void LowerCurrentThreadPriority();

}  // namespace vistrel
