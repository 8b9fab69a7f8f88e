#pragma once

// How far the diagnosis's search has come, on stderr (stdout is the report):
// on a terminal one line rewritten in place, otherwise a line per pass, so a
// log shows where a slow search got to.

#include <cstdio>

#include "diagnose/discovery_diagnosis.h"

namespace vistrel::cli {

class DiagnosisProgressLine {
  public:
    DiagnosisProgressLine(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    // On the search thread.
    void Show(const DiagnosisProgress& progress);
    // Once the search has ended: the terminal's line makes way for the report.
    void End();

  private:
    std::FILE* const out_;
    const bool terminal_;
    int shownPass_ = 0;
    bool lineOpen_ = false;
};

}  // namespace vistrel::cli
