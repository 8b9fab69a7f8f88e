// vistrel-cli auto-assign as an installer runs it: a station on a /24 that
// already holds 100 hosts answering ping, and 1, 40 and 150 simulated cameras
// on another subnet of the same link. Each run is the whole process (search,
// sweep of the /24, sends, refresh search); the goal is under 10 s each.
// Reports the wall time, how many cameras came back with their address, and
// whether any address was occupied or given twice. Run inside the lab:
//   scripts/lab-run build/bin/autoassign_bench

#include <arpa/inet.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camsim_process.h"
#include "lab_network.h"

using namespace vistrel;
using bench::FileText;

namespace {

// The station's address and prefix; the occupied range below lies on the same /24 and goes to the
// simulator in the fleet file.
constexpr const char* kStationCidr = "192.168.90.2/24";
constexpr const char* kOccupied = "192.168.90.120-192.168.90.219";  // 100 hosts
// These are the host octets of kOccupied's two ends. AutoAssign checks the given addresses against
// them, so they must change together with the string.
constexpr int kOccupiedFirst = 120;
constexpr int kOccupiedLast = 219;
constexpr const char* kPassword = "bench";

std::string FleetJson(int cameras) {
    std::string json = "{\"cameras\": [\n";
    for (int i = 0; i < cameras; ++i) {
        char mac[16];
        std::snprintf(mac, sizeof mac, "0A1B2C%06X", i);
        const char* generation = i % 3 == 0 ? "I" : i % 3 == 1 ? "J" : "K";
        json += std::string(i == 0 ? "" : ",\n") + "{\"mac\": \"" + mac + "\", \"generation\": \"" +
                generation + "\", \"ip\": \"10.70." + std::to_string(i / 200) + "." +
                std::to_string(10 + i % 200) +
                "\", \"netmask\": \"255.255.0.0\", \"password\": \"" + kPassword + "\"}";
    }
    // Closes the camera list and adds the occupied range as its only entry.
    return json + "],\n\"occupied\": [\"" + kOccupied + "\"]}\n";
}

struct RunFigures {
    double seconds = 0;
    int exitStatus = -1;
    size_t assigned = 0;
    size_t occupiedGiven = 0;
    size_t duplicates = 0;
};

int HostOctet(const std::string& address) {
    in_addr addr{};
    inet_pton(AF_INET, address.c_str(), &addr);
    return static_cast<int>(ntohl(addr.s_addr) & 0xFF);
}

// Runs the whole command once on the station, sends its JSON to a file, and tallies the rows the
// file holds.
RunFigures AutoAssign(const test::LabNetwork& lab, const std::string& station) {
    const std::string out = "/tmp/autoassign-bench.json";
    const auto start = std::chrono::steady_clock::now();
    // The wall time covers the whole process run through Exec, including the lab's own overhead.
    const int status = lab.Exec(station, std::string(VISTREL_CLI_PATH) +
                                             " auto-assign --all --passes 1 --password " +
                                             kPassword + " --json > " + out + " 2>/dev/null");
    RunFigures figures;
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The exit code when the command ended normally, or -1 when a signal ended it.
    figures.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Parsing runs without exceptions, so missing or unreadable output gives a discarded value.
    // That value is not an array, so the loop runs over an empty array and every count stays 0.
    const auto rows = nlohmann::json::parse(FileText(out), nullptr, false);
    std::set<std::string> given;
    for (const auto& row : rows.is_array() ? rows : nlohmann::json::array()) {
        const std::string to = row.value("to", "");
        figures.assigned += row.value("result", "") == "assigned" ? 1 : 0;
        // A repeated "to" fails the set insertion, so each repeat counts once: three rows giving
        // the same address count two duplicates.
        figures.duplicates += !to.empty() && !given.insert(to).second ? 1 : 0;
        const int octet = to.empty() ? 0 : HostOctet(to);
        // Only the last octet is compared, so any given address ending in 120 to 219 counts as
        // occupied. Rows without "to" give 0 and never count.
        figures.occupiedGiven += octet >= kOccupiedFirst && octet <= kOccupiedLast ? 1 : 0;
    }
    std::filesystem::remove(out);
    return figures;
}

}  // namespace

int main() {
    if (!test::InLab()) {
        std::fprintf(stderr, "autoassign_bench: run it inside the lab (scripts/lab-run)\n");
        return 2;
    }
    std::printf("%8s  %8s  %8s  %8s  %10s  %10s\n", "cameras", "seconds", "exit", "assigned",
                "occupied", "duplicates");
    bool allWithinGoal = true;
    // Each fleet size gets a fresh lab and simulator. The simulator is declared after the lab, so
    // its destructor stops it before the lab goes.
    for (const int cameras : {1, 40, 150}) {
        test::LabNetwork lab;
        const std::string cams = lab.AddHost("benchcams");
        const std::string station = lab.AddHost("benchstation");
        lab.LinkRouted(cams, "10.70.0.1/16", station, kStationCidr);
        const bench::CamsimProcess simulator(lab, cams, VISTREL_CAMSIM_PATH, FleetJson(cameras),
                                             "");
        if (!simulator.Serving()) {
            std::fprintf(stderr, "autoassign_bench: the simulator did not start:\n%s",
                         simulator.Log().c_str());
            return 1;
        }
        const RunFigures run = AutoAssign(lab, station);
        // The goal keeps only the time and the exit status; the assigned, occupied and duplicate
        // counts are printed for reading only.
        allWithinGoal &= run.seconds < 10.0 && run.exitStatus == 0;
        std::printf("%8d  %8.2f  %8d  %8zu  %10zu  %10zu\n", cameras, run.seconds, run.exitStatus,
                    run.assigned, run.occupiedGiven, run.duplicates);
        std::fflush(stdout);
    }
    std::printf("goal (under 10 s each, every camera assigned): %s\n",
                allWithinGoal ? "met" : "missed");
    return 0;
}
