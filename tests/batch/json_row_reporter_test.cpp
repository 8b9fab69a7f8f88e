/*
 * Checks that JsonRowReporter writes each reporter call as one JSON object on its own line. Fields
 * left unset are omitted, and lines written from many threads at once are never split or
 * interleaved. ParseLines parses the output one line at a time, so a malformed or merged line
 * makes it throw.
 */
#include "batch/json_row_reporter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vistrel {
namespace {

std::vector<nlohmann::json> ParseLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(nlohmann::json::parse(line));
    }
    return objects;
}

TEST(JsonRowReporterTest, WritesOneObjectPerCall) {
    std::ostringstream out;
    JsonRowReporter reporter(out);
    reporter.Update(3, {"Working", "", 40});
    // An empty status and a percent of -1 count as unset, so the expected second object has only
    // the detail.
    reporter.Update(3, {"", "v2.1", -1});
    // A percent of 0 is a real value, so unlike -1 it is kept in the output.
    reporter.Update(4, {"Fail", "bad \xff byte", 0});
    reporter.Finished(3, RowOutcome::kSucceeded);
    reporter.Finished(4, RowOutcome::kCancelled);
    reporter.RunFinished();

    const std::vector<nlohmann::json> expected{
        {{"event", "update"}, {"row", 3}, {"status", "Working"}, {"percent", 40}},
        {{"event", "update"}, {"row", 3}, {"detail", "v2.1"}},
        // Bytes that are not UTF-8 are replaced rather than losing the line.
        {{"event", "update"},
         {"row", 4},
         {"status", "Fail"},
         {"detail", "bad \xEF\xBF\xBD byte"},
         {"percent", 0}},
        {{"event", "finished"}, {"row", 3}, {"outcome", "succeeded"}},
        {{"event", "finished"}, {"row", 4}, {"outcome", "cancelled"}},
        {{"event", "run-finished"}},
    };
    EXPECT_EQ(ParseLines(out.str()), expected);
}

TEST(JsonRowReporterTest, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kUpdatesEach = 200;
    std::ostringstream out;
    JsonRowReporter reporter(out);
    {
        // The jthreads join when this scope ends, so every write is done before the output is
        // read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&reporter, t] {
                for (int i = 0; i < kUpdatesEach; ++i) {
                    // i % 101 keeps the percent in the range 0 to 100. The fixed 64-character
                    // detail lets each line be checked for being whole.
                    reporter.Update(t, {"Working", std::string(64, 'x'), i % 101});
                }
            });
        }
    }
    std::vector<nlohmann::json> objects;
    ASSERT_NO_THROW(objects = ParseLines(out.str()));
    // 8 threads × 200 updates must give exactly 1600 lines.
    ASSERT_EQ(objects.size(), static_cast<size_t>(kThreads * kUpdatesEach));
    for (const nlohmann::json& object : objects) {
        ASSERT_EQ(object["detail"], std::string(64, 'x'));
    }
}

}  // namespace
}  // namespace vistrel
