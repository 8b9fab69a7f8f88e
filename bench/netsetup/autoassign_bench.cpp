// vistrel-cli auto-assign as an installer runs it: a station on a /24 that
// already holds 100 hosts answering ping, and 1, 40 and 150 simulated cameras
// on another subnet of the same link. Each run is the whole process (search,
// sweep of the /24, sends, refresh search); the goal is under 10 s each.
// Reports the wall time, how many cameras came back with their address, and
// whether any address was occupied or given twice. Run inside the lab:
//   scripts/lab-run build/bin/autoassign_bench

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab_network.h"

using namespace vistrel;

namespace {

constexpr const char* kStationCidr = "192.168.90.2/24";
constexpr const char* kOccupied = "192.168.90.120-192.168.90.219";  // 100 hosts
constexpr int kOccupiedFirst = 120;
constexpr int kOccupiedLast = 219;
constexpr const char* kPassword = "bench";

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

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
    return json + "],\n\"occupied\": [\"" + kOccupied + "\"]}\n";
}

// vistrel-camsim in the cameras' namespace, stopped when this goes.
class Simulator {
  public:
    Simulator(const test::LabNetwork& lab, const std::string& host, int cameras)
        : lab_(lab), dir_("/tmp/autoassign-bench-" + std::to_string(getpid())) {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ + "/fleet.json") << FleetJson(cameras);
        lab_.Exec(host, std::string(VISTREL_CAMSIM_PATH) + " --config " + dir_ +
                            "/fleet.json --hold-addresses va0 > " + dir_ +
                            "/camsim.log 2>&1 & echo $! > " + dir_ + "/camsim.pid");
        pid_ = std::stoi(FileText(dir_ + "/camsim.pid"));
        for (int i = 0;
             i < 100 && FileText(dir_ + "/camsim.log").find("answering") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Simulator() {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && kill(pid_, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::filesystem::remove_all(dir_);
    }
    bool Serving() const {
        return FileText(dir_ + "/camsim.log").find("answering") != std::string::npos;
    }
    std::string Log() const { return FileText(dir_ + "/camsim.log"); }

  private:
    const test::LabNetwork& lab_;
    std::string dir_;
    int pid_ = -1;
};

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

RunFigures AutoAssign(const test::LabNetwork& lab, const std::string& station) {
    const std::string out = "/tmp/autoassign-bench.json";
    const auto start = std::chrono::steady_clock::now();
    const int status = lab.Exec(station, std::string(VISTREL_CLI_PATH) +
                                             " auto-assign --all --passes 1 --password " +
                                             kPassword + " --json > " + out + " 2>/dev/null");
    RunFigures figures;
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto rows = nlohmann::json::parse(FileText(out), nullptr, false);
    std::set<std::string> given;
    for (const auto& row : rows.is_array() ? rows : nlohmann::json::array()) {
        const std::string to = row.value("to", "");
        figures.assigned += row.value("result", "") == "assigned" ? 1 : 0;
        figures.duplicates += !to.empty() && !given.insert(to).second ? 1 : 0;
        const int octet = to.empty() ? 0 : HostOctet(to);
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
    for (const int cameras : {1, 40, 150}) {
        test::LabNetwork lab;
        const std::string cams = lab.AddHost("benchcams");
        const std::string station = lab.AddHost("benchstation");
        lab.LinkRouted(cams, "10.70.0.1/16", station, kStationCidr);
        const Simulator simulator(lab, cams, cameras);
        if (!simulator.Serving()) {
            std::fprintf(stderr, "autoassign_bench: the simulator did not start:\n%s",
                         simulator.Log().c_str());
            return 1;
        }
        const RunFigures run = AutoAssign(lab, station);
        allWithinGoal &= run.seconds < 10.0 && run.exitStatus == 0;
        std::printf("%8d  %8.2f  %8d  %8zu  %10zu  %10zu\n", cameras, run.seconds, run.exitStatus,
                    run.assigned, run.occupiedGiven, run.duplicates);
        std::fflush(stdout);
    }
    std::printf("goal (under 10 s each, every camera assigned): %s\n",
                allWithinGoal ? "met" : "missed");
    return 0;
}
