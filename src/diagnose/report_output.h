#pragma once

// The diagnosis as plain text for people and as JSON for scripts; both end
// with the hints.

#include <string>
#include <vector>

#include "diagnose/discovery_report.h"

namespace vistrel {

std::string DiagnosisText(const DiscoveryReport& report, const std::vector<Hint>& hints);
std::string DiagnosisJson(const DiscoveryReport& report, const std::vector<Hint>& hints);

}  // namespace vistrel
