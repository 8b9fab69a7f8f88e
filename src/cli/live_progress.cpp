#include "cli/live_progress.h"

#include <sys/ioctl.h>

#include <utility>

#include "cli/text_columns.h"

namespace vistrel::cli {

namespace {

// Redraws of the footer at most this often; a finished row draws at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// Rows shown at work; the rest are counted in one line.
constexpr size_t kFooterRows = 12;

size_t TerminalWidth(std::FILE* out) {
    winsize size{};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// A footer line that wrapped would throw off the count of lines to erase.
std::string FitWidth(std::string line, size_t width) {
    if (line.size() < width) {
        return line;
    }
    size_t cut = width > 0 ? width - 1 : 0;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    line.resize(cut);
    return line;
}

}  // namespace

std::vector<std::string> FooterLines(const std::vector<std::string>& working, size_t finished,
                                     size_t total, size_t maxRows) {
    std::vector<std::string> lines{std::to_string(finished) + " of " + std::to_string(total) +
                                   " finished"};
    for (size_t i = 0; i < working.size() && i < maxRows; ++i) {
        lines.push_back("  " + working[i]);
    }
    if (working.size() > maxRows) {
        lines.push_back("  and " + std::to_string(working.size() - maxRows) + " more at work");
    }
    return lines;
}

LiveProgressReporter::LiveProgressReporter(std::span<const SelectedCamera> cameras,
                                           StatusNamer statusName, DetailInStatus detailInStatus,
                                           std::FILE* out, bool terminal)
    : cameras_(cameras),
      statusName_(std::move(statusName)),
      detailInStatus_(std::move(detailInStatus)),
      out_(out),
      terminal_(terminal),
      width_(terminal ? TerminalWidth(out) : 0),
      rows_(cameras.size()),
      finishedRows_(cameras.size(), false) {}

std::string LiveProgressReporter::RowText(size_t row) const {
    const RowResult& result = rows_[row];
    const std::string percent = result.percent >= 0 ? std::to_string(result.percent) + "%" : "";
    return CameraName(cameras_[row].row) + "  " + percent + "  " + Printable(statusName_(result));
}

void LiveProgressReporter::Update(size_t row, const RowUpdate& update) {
    std::lock_guard lock(mutex_);
    const std::string statusBefore = rows_[row].statusKey;
    ApplyUpdate(rows_[row], update);
    // A new status brings its own detail: a file named while transferring
    // is no part of a later failure.
    if (!update.statusKey.empty()) {
        rows_[row].detail = update.detail;
    }
    if (!terminal_) {
        // A log gets the status changes, not every percent.
        if (rows_[row].statusKey != statusBefore) {
            std::fprintf(out_, "%s\n", RowText(row).c_str());
            std::fflush(out_);
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ >= kRedrawInterval) {
        lastDraw_ = now;
        ClearFooter();
        DrawFooter();
    }
}

void LiveProgressReporter::Finished(size_t row, RowOutcome) {
    std::lock_guard lock(mutex_);
    finishedRows_[row] = true;
    ClearFooter();
    const std::string line = FinishedLine(++finished_, cameras_.size(), cameras_[row], rows_[row],
                                          statusName_, detailInStatus_);
    std::fprintf(out_, "%s\n", line.c_str());
    if (terminal_) {
        DrawFooter();
    }
    std::fflush(out_);
}

void LiveProgressReporter::RunFinished() {
    std::lock_guard lock(mutex_);
    ClearFooter();
    std::fflush(out_);
}

void LiveProgressReporter::DrawFooter() {
    std::vector<std::string> working;
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (!finishedRows_[row] && !rows_[row].statusKey.empty()) {
            working.push_back(RowText(row));
        }
    }
    const auto lines = FooterLines(working, finished_, rows_.size(), kFooterRows);
    for (const std::string& line : lines) {
        std::fprintf(out_, "%s\n", FitWidth(line, width_).c_str());
    }
    footerLines_ = lines.size();
    std::fflush(out_);
}

void LiveProgressReporter::ClearFooter() {
    // Up one line and erase it, once per footer line.
    for (; footerLines_ > 0; --footerLines_) {
        std::fputs("\x1b[1A\x1b[2K", out_);
    }
}

}  // namespace vistrel::cli
