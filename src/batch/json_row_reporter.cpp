#include "batch/json_row_reporter.h"

#include <nlohmann/json.hpp>

namespace vistrel {
namespace {

const char* OutcomeName(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::kSucceeded:
            return "succeeded";
        case RowOutcome::kFailed:
            return "failed";
        case RowOutcome::kCancelled:
            return "cancelled";
    }
    return "failed";
}

// Details may carry a camera's own bytes, which need not be UTF-8.
std::string Dump(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void JsonRowReporter::Update(size_t row, const RowUpdate& update) {
    nlohmann::json object = {{"event", "update"}, {"row", row}};
    if (!update.statusKey.empty()) {
        object["status"] = update.statusKey;
    }
    if (!update.detail.empty()) {
        object["detail"] = update.detail;
    }
    if (update.percent >= 0) {
        object["percent"] = update.percent;
    }
    WriteLine(Dump(object));
}

void JsonRowReporter::Finished(size_t row, RowOutcome outcome) {
    WriteLine(Dump({{"event", "finished"}, {"row", row}, {"outcome", OutcomeName(outcome)}}));
}

void JsonRowReporter::RunFinished() {
    WriteLine(Dump({{"event", "run-finished"}}));
}

void JsonRowReporter::WriteLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Flushed per line so a reader of a pipe sees progress as it happens.
    out_ << line << '\n' << std::flush;
}

}  // namespace vistrel
