#pragma once

// The history as people and programs read it: cells of a table (the command
// line's table and the window's history view), CSV and a JSON array.

#include <string>
#include <vector>

#include "history/history_entry.h"

namespace vistrel {

// time, command, mac, model, name, addressBefore, addressAfter, changes,
// result, detail: the CSV header and the JSON keys of the flat form.
const std::vector<std::string>& HistoryColumnKeys();
const std::vector<std::string>& HistoryColumnHeadings();
// One entry's cells in the columns' order; the time as people read it and the
// changes as ChangesText.
std::vector<std::string> HistoryCells(const HistoryEntry& entry);

// A header line and a line per entry; the time as written.
std::string HistoryCsv(const std::vector<HistoryEntry>& entries);
// An array of the entries as the file keeps them.
std::string HistoryJsonArray(const std::vector<HistoryEntry>& entries);

}  // namespace vistrel
