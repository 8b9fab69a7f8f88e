// vistrel-camsim: many simulated cameras in one process.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "camera_fleet.h"
#include "fleet_web.h"
#include "kdsp_responder.h"
#include "platform/open_file_limit.h"

using namespace vistrel::camsim;

namespace {

const char* kUsage =
    "usage: vistrel-camsim (--config FILE.json | --count N --subnet A.B.C.D/P)\n"
    "                      [--drop SHARE] [--delay-ms N] [--duplicate] [--malformed]\n"
    "                      [--foreign] [--text-reply] [--seed N]\n"
    "                      [--web] [--hold-addresses IFNAME]\n"
    "  --web                   each camera serves its web pages on its address and port\n"
    "  --hold-addresses IFNAME the cameras' addresses are put on IFNAME while they run\n";

std::optional<Fleet> LoadFleet(const std::vector<std::string>& args, std::string& error) {
    std::string config, subnet;
    int count = 0;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--config") {
            config = args[i + 1];
        } else if (args[i] == "--count") {
            count = std::atoi(args[i + 1].c_str());
        } else if (args[i] == "--subnet") {
            subnet = args[i + 1];
        }
    }
    if (!config.empty()) {
        std::ifstream file(config);
        std::stringstream text;
        text << file.rdbuf();
        if (!file) {
            error = "cannot read " + config;
            return std::nullopt;
        }
        return ParseFleetJson(text.str(), error);
    }
    if (count > 0 && !subnet.empty()) {
        return MakeQuickFleet(count, subnet, error);
    }
    error = "give --config or --count and --subnet";
    return std::nullopt;
}

bool ApplyOptions(const std::vector<std::string>& args, FaultSwitches& faults,
                  ResponderOptions& options, FleetWebOptions& web) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--duplicate") {
            faults.duplicate = true;
        } else if (a == "--malformed") {
            faults.malformed = true;
        } else if (a == "--foreign") {
            faults.foreign = true;
        } else if (a == "--text-reply") {
            faults.textReplyOnSet = true;
        } else if (a == "--web") {
            web.web = true;
        } else if (a == "--hold-addresses" && hasValue) {
            web.holdInterface = args[++i];
        } else if (a == "--drop" && hasValue) {
            faults.dropShare = std::atof(args[++i].c_str());
        } else if (a == "--delay-ms" && hasValue) {
            faults.delayMs = std::atoi(args[++i].c_str());
        } else if (a == "--seed" && hasValue) {
            options.seed = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
        } else if ((a == "--config" || a == "--count" || a == "--subnet") && hasValue) {
            ++i;
        } else {
            std::fprintf(stderr, "vistrel-camsim: unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vistrel::RaiseOpenFileLimit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto fleet = LoadFleet(args, error);
    ResponderOptions options;
    FleetWebOptions webOptions;
    webOptions.web = false;  // a large fleet needs no thousands of servers unless asked
    if (!fleet || !ApplyOptions(args, fleet->faults, options, webOptions)) {
        if (!error.empty()) {
            std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
        }
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Signals are taken synchronously below, so block them for every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const size_t cameras = fleet->cameras.size();
    KdspResponder responder(std::move(*fleet), options);
    if (!responder.Start(error)) {
        std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
        return 1;
    }
    FleetWeb web(responder, webOptions);
    if ((webOptions.web || !webOptions.holdInterface.empty()) && !web.Start(error)) {
        std::fprintf(stderr, "vistrel-camsim: %s\n", error.c_str());
        responder.Stop();
        return 1;
    }
    std::string extras;
    if (webOptions.web) {
        extras += ", web servers started";
    }
    if (!webOptions.holdInterface.empty()) {
        extras += ", addresses held on " + webOptions.holdInterface;
    }
    std::printf("vistrel-camsim: %zu cameras answering on UDP %u%s\n", cameras, options.listenPort,
                extras.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    web.Stop();
    responder.Stop();
    return 0;
}
