#pragma once

// Times of the history: written as the station's local time with its offset
// from UTC ("2025-03-04T10:15:02.123+01:00"), so a person reads the hour the
// work was done and a program still orders entries from several zones.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

using HistoryClock = std::chrono::system_clock;

std::string HistoryTimeText(HistoryClock::time_point at);

// "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM", ":SS" and
// a fraction, optionally followed by "Z" or "+HH:MM"/"-HH:MM". Without an
// offset the time is the station's local time. None for anything else or an
// impossible date or hour.
std::optional<HistoryClock::time_point> ParseHistoryTime(std::string_view text);

// A written time as people read it: "2025-03-04 10:15:02" (the writer's local
// time, without fraction and offset); other texts as they are.
std::string ShownHistoryTime(const std::string& text);

}  // namespace vistrel
