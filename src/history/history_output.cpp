/*
 * Turns history entries into table cells, CSV and a JSON array. Cells and CSV share one field list
 * and differ only in the time: cells show it through ShownHistoryTime, while CSV keeps it as
 * written. The JSON array reuses the object form the file keeps.
 */
#include "history/history_output.h"

#include "history/history_time.h"
#include "platform/csv_text.h"

namespace vistrel {

namespace {

// The order here must match HistoryColumnKeys and HistoryColumnHeadings. The time is passed in
// separately so each caller picks its form.
std::vector<std::string> Fields(const HistoryEntry& entry, std::string time) {
    return {std::move(time), entry.command,       entry.mac,          entry.model,
            entry.name,      entry.addressBefore, entry.addressAfter, ChangesText(entry),
            entry.result,    entry.detail};
}

}  // namespace

const std::vector<std::string>& HistoryColumnKeys() {
    static const std::vector<std::string> keys = {
        "time",          "command",      "mac",     "model",  "name",
        "addressBefore", "addressAfter", "changes", "result", "detail"};
    return keys;
}

const std::vector<std::string>& HistoryColumnHeadings() {
    static const std::vector<std::string> headings = {"Time",   "Command", "MAC",         "Model",
                                                      "Name",   "Address", "New address", "Changes",
                                                      "Result", "Detail"};
    return headings;
}

std::vector<std::string> HistoryCells(const HistoryEntry& entry) {
    return Fields(entry, ShownHistoryTime(entry.time));
}

std::string HistoryCsv(const std::vector<HistoryEntry>& entries) {
    std::string csv = CsvLine(HistoryColumnKeys());
    for (const HistoryEntry& entry : entries) {
        csv += CsvLine(Fields(entry, entry.time));
    }
    return csv;
}

std::string HistoryJsonArray(const std::vector<HistoryEntry>& entries) {
    auto array = nlohmann::ordered_json::array();
    for (const HistoryEntry& entry : entries) {
        array.push_back(HistoryEntryJson(entry));
    }
    // Indented by two, with non-ASCII kept as UTF-8 and bytes that are not UTF-8 replaced instead
    // of throwing; the text ends with a newline.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vistrel
