/*
 * Writes the diagnosis search's progress to a stream, either as one line rewritten in place or as
 * one line each time the pass number changes.
 */
#include "cli/diagnosis_progress.h"

#include <string>

namespace vistrel::cli {

namespace {

// For example: "searching: pass 2 of 5, 1 camera so far".
std::string ProgressText(const DiagnosisProgress& progress) {
    return "searching: pass " + std::to_string(progress.pass) + " of " +
           std::to_string(progress.passes) + ", " + std::to_string(progress.cameras) +
           (progress.cameras == 1 ? " camera" : " cameras") + " so far";
}

}  // namespace

void DiagnosisProgressLine::Show(const DiagnosisProgress& progress) {
    if (terminal_) {
        // Back to the line's start and erase it: a shorter text leaves no tail.
        std::fprintf(out_, "\r\x1b[2K%s", ProgressText(progress).c_str());
        lineOpen_ = true;
    } else if (progress.pass != shownPass_) {
        std::fprintf(out_, "%s\n", ProgressText(progress).c_str());
    }
    shownPass_ = progress.pass;
    std::fflush(out_);
}

// Only a line opened by a terminal Show needs erasing; calling this again does nothing.
void DiagnosisProgressLine::End() {
    if (lineOpen_) {
        std::fputs("\r\x1b[2K", out_);
        std::fflush(out_);
        lineOpen_ = false;
    }
}

}  // namespace vistrel::cli
