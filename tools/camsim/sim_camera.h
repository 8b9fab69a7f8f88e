#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "discovery/kdsp_packet.h"
#include "web/cam_web_types.h"

namespace vistrel::camsim {

// How a camera's web side differs from the plain case or misbehaves.
struct WebSwitches {
    bool down = false;  // no web server at all (connections refused); KDSP still answers
    // The admin password page answers 302 to the default password page and
    // changes nothing: only that page changes the password.
    bool passwordRedirect = false;
    bool passwordAnswer204 = false;                 // a changed password is answered 204
    std::map<std::string, CamWebFault> pageFaults;  // by path; they stay across moves
};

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
    // The record keeps the port the camera is reached on; while plain HTTP
    // is on too, HTTPS has this port of its own.
    uint16_t httpsPort = 443;
    WebSwitches web;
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
