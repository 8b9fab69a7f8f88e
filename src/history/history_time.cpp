/*
 * Writes and reads history times. HistoryTimeText formats local time with milliseconds and the UTC
 * offset. ParseHistoryTime walks the text with TimeReader: first the date, then ReadClock and
 * ReadOffset. It builds the time from the offset or, without one, through mktime in the local
 * zone. ShownHistoryTime cuts a written time down for display.
 */
#include "history/history_time.h"

#include <cstdio>
#include <ctime>

namespace vistrel {

namespace {

using namespace std::chrono;

class TimeReader {
  public:
    explicit TimeReader(std::string_view text) : text_(text) {}

    bool Number(size_t digits, int& value) {
        if (text_.size() - at_ < digits) {
            return false;
        }
        value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const char c = text_[at_ + i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        at_ += digits;
        return true;
    }
    bool Take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // The digits after a decimal point, as a part of a second.
    microseconds Fraction() {
        microseconds part{0};
        int64_t scale = 100000;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            // Each digit is worth a tenth of the one before: "5" gives 500000 µs and "123" gives
            // 123000 µs. Past the sixth digit scale is 0, so further digits are read but add
            // nothing.
            part += microseconds((text_[at_] - '0') * scale);
            scale /= 10;
            ++at_;
        }
        return part;
    }
    bool AtEnd() const { return at_ == text_.size(); }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

struct Clock24 {
    int hour = 0;
    int minute = 0;
    int second = 0;
    microseconds fraction{0};
};

bool ReadClock(TimeReader& reader, Clock24& clock) {
    if (!reader.Number(2, clock.hour) || !reader.Take(':') || !reader.Number(2, clock.minute)) {
        return false;
    }
    // Seconds and the fraction are optional: "10:15" reads as 10:15:00.
    if (reader.Take(':')) {
        if (!reader.Number(2, clock.second)) {
            return false;
        }
        if (reader.Take('.')) {
            clock.fraction = reader.Fraction();
        }
    }
    return clock.hour < 24 && clock.minute < 60 && clock.second < 60;
}

// "Z" or "+HH:MM" / "-HH:MM" (the colon optional); none when absent.
bool ReadOffset(TimeReader& reader, std::optional<minutes>& offset) {
    if (reader.Take('Z')) {
        offset = minutes(0);
        return true;
    }
    const bool east = reader.Take('+');
    if (!east && !reader.Take('-')) {
        return true;
    }
    int hours = 0;
    int mins = 0;
    // The comma operator takes an optional colon and then always reads the minutes, so "+0130" and
    // "+01:30" both give 90 minutes.
    if (!reader.Number(2, hours) || (reader.Take(':'), !reader.Number(2, mins)) || hours > 23 ||
        mins > 59) {
        return false;
    }
    offset = minutes(hours * 60 + mins) * (east ? 1 : -1);
    return true;
}

std::optional<HistoryClock::time_point> LocalTimePoint(const year_month_day& date,
                                                       const Clock24& clock) {
    std::tm local{};
    local.tm_year = static_cast<int>(date.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    local.tm_hour = clock.hour;
    local.tm_min = clock.minute;
    local.tm_sec = clock.second;
    // -1 lets mktime decide whether daylight saving applies on that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return HistoryClock::from_time_t(seconds) + clock.fraction;
}

}  // namespace

std::string HistoryTimeText(HistoryClock::time_point at) {
    // Flooring keeps the milliseconds non-negative for times before 1970. They are cut, not
    // rounded, so 0.1239 s shows as .123.
    const auto second = floor<seconds>(at);
    const auto millis = duration_cast<milliseconds>(at - second).count();
    const std::time_t whole = HistoryClock::to_time_t(second);
    std::tm local{};
    localtime_r(&whole, &local);
    // tm_gmtoff is in seconds east of UTC. An offset of -330 minutes is shown as "-05:30" (330 /
    // 60 = 5, 330 % 60 = 30).
    const int offset = static_cast<int>(local.tm_gmtoff / 60);  // within a day
    const int shownOffset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+',
                  shownOffset / 60, shownOffset % 60);
    return text;
}

std::optional<HistoryClock::time_point> ParseHistoryTime(std::string_view text) {
    TimeReader reader(text);
    int year = 0;
    int month = 0;
    int day = 0;
    if (!reader.Number(4, year) || !reader.Take('-') || !reader.Number(2, month) ||
        !reader.Take('-') || !reader.Number(2, day)) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                              std::chrono::day(day)};
    // Refuses impossible dates such as 2025-02-30 before any clock is read.
    if (!date.ok()) {
        return std::nullopt;
    }
    Clock24 clock;
    std::optional<minutes> offset;
    // A bare date is allowed and means local midnight. An offset is read only after a clock, so
    // "2025-03-04Z" is refused.
    if (!reader.AtEnd() && ((!reader.Take('T') && !reader.Take(' ')) || !ReadClock(reader, clock) ||
                            !ReadOffset(reader, offset))) {
        return std::nullopt;
    }
    if (!reader.AtEnd()) {
        return std::nullopt;
    }
    if (!offset) {
        return LocalTimePoint(date, clock);
    }
    // Subtracting the offset gives UTC: "10:00+01:00" becomes 09:00 UTC.
    return sys_days(date) + hours(clock.hour) + minutes(clock.minute) + seconds(clock.second) +
           clock.fraction - *offset;
}

std::string ShownHistoryTime(const std::string& text) {
    // Only the written form with 'T' at index 10 is reshaped: "2025-03-04T10:15:02.123+01:00"
    // becomes "2025-03-04 10:15:02".
    if (text.size() < 19 || text[10] != 'T') {
        return text;
    }
    return text.substr(0, 10) + " " + text.substr(11, 8);
}

}  // namespace vistrel
