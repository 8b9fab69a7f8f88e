#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "discovery/kdsp_packet.h"
#include "firmware_model.h"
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

// One camera port's video settings, as the port pages report and change
// them. A value-initialised port is the one firmware reports for a port id
// it has nothing on: empty name, zero values.
struct SimPort {
    int moduleId = 0;
    std::string name;  // at most kPortNameBytes
    int audioInstalled = 0;
    int quality = 0;
    int imgSize = 0;
    int frameRate = 0;
    int osdTimeStamp = 0;
    int mdEnable = 0;
    int mdSens = 0;
    int codecType = 0;  // -1: no codec
    int gopValue = 0;
    int cbrValue = 0;
    int videoFormat = 0;
    bool operator==(const SimPort&) const = default;
};

inline constexpr size_t kPortNameBytes = 47;
inline constexpr size_t kMaxPorts = 4;

// How the upload page fails on purpose.
enum class UploadFault { kNone, kOpenFailed, kWriteFailed, kWrongSize, kNoSizeKey };

// A command the system-command page received and what became of it.
struct SystemCommand {
    enum class Outcome { kDone, kFailed, kRefused };
    std::string text;  // decoded, as the camera would have run it
    Outcome outcome = Outcome::kRefused;
    bool operator==(const SystemCommand&) const = default;
};

// What the configuration pages read and change: the ports, a small file
// system that uploads and moves change, and what the camera was made to do.
struct ConfigState {
    std::string modelCode;                     // two letters or digits
    std::vector<SimPort> ports;                // port id = index, at most kMaxPorts
    std::map<std::string, std::string> files;  // absolute path -> contents
    UploadFault uploadFault = UploadFault::kNone;
    bool ipFilterRestartFails = false;
    // The control file as the last apply found it; none before an apply, or
    // when the file was missing then.
    std::optional<std::string> appliedControlFile;
    int applyCount = 0;
    int ipFilterRestarts = 0;
    std::vector<SystemCommand> commands;  // every one received, refused ones too
};

// How a camera answers a wireless scan: not at all, after the program has
// stopped waiting, with another camera's key, or with a list that fills its
// 512 bytes and has no terminator.
enum class ScanFault { kNone, kSilent, kLate, kForeignKey, kUnterminated };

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
    // The access points it sees, "ESSID,level,auth,enc" lines; none: the
    // fleet's list.
    std::optional<std::string> scanList;
    ScanFault scanFault = ScanFault::kNone;
    int setCount = 0;
    // The record keeps the port the camera is reached on; while plain HTTP
    // is on too, HTTPS has this port of its own.
    uint16_t httpsPort = 443;
    WebSwitches web;
    ConfigState config;
    FirmwareModel firmware;
};

// Fault switches that make the simulator misbehave like real networks do.
struct FaultSwitches {
    double dropShare = 0.0;  // share of replies not sent, 0..1
    int delayMs = 0;         // before each reply burst
    bool duplicate = false;  // every reply twice
    bool malformed = false;  // also send truncated and garbage packets
    bool foreign = false;    // also send replies for another session and client
    bool textReplyOnSet = false;
    std::string scanList = "Lab-AP,3,WPA2PSK,AES\nLab-Guest,1,open,None\n";
};

// Generations I and J answer 'J' requests; K answers 'K' requests.
bool AnswersKind(const SimCamera& camera, char requestKind);

}  // namespace vistrel::camsim
