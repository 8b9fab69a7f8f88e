#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/kdsp_packet.h"

namespace vistrel::camsim {

// One simulated camera: the record it describes itself with, its generation,
// its administrator and the access values its web server reports.
struct SimCamera {
    ServerInfo info{};
    char generation = 'K';
    // A 'K' camera that answers with kind 'J' and flags set, as some do.
    bool kindJWithFlags = false;
    std::string adminId = "root";
    std::string adminPassword = "admin";
    char isAuth = '1';
    char isLimit = '0';
    // What survives a restart: the values of the last set with saveConfig 1.
    ServerInfo saved{};
    int setCount = 0;
};

// Fault switches that make the simulator misbehave like real networks do.
struct FaultSwitches {
    double dropShare = 0.0;  // share of replies not sent, 0..1
    int delayMs = 0;         // before each reply burst
    bool duplicate = false;  // every reply twice
    bool malformed = false;  // also send truncated and garbage packets
    bool foreign = false;    // also send replies for another session and client
    bool textReplyOnSet = false;
    std::string scanList = "ESSID=Lab-AP\tCH=6\tSIGNAL=80\tSEC=WPA2\n";
};

// Generations I and J answer 'J' requests; K answers 'K' requests.
bool AnswersKind(const SimCamera& camera, char requestKind);

}  // namespace vistrel::camsim
