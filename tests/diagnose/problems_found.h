#pragma once

// The problems a report's hints name, with their adapters, for comparing.

#include <string>
#include <utility>
#include <vector>

#include "diagnose/discovery_report.h"

namespace vistrel::test {

using Found = std::vector<std::pair<Problem, std::string>>;

inline Found ProblemsOf(const DiscoveryReport& report) {
    Found found;
    for (const Hint& hint : DiagnosisHints(report)) {
        found.emplace_back(hint.problem, hint.adapter);
    }
    return found;
}

}  // namespace vistrel::test
