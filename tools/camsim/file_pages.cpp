/*
 * Serves a camera's file pages over the in-memory file map in camera.config.files: a download by
 * FilePath, a multipart upload that sends firmware names to StoreFirmwareUpload and keeps other
 * files in the map, a system command page, and an apply page that records the control file for the
 * model code. The command page first offers each command to RunUpgradeCommand. Otherwise it
 * accepts only the IP filter restart and two fixed moves, and logs each of these commands in
 * config.commands with its outcome. FilePages maps each page path to its handler.
 */
#include "file_pages.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "camera_cgi.h"
#include "firmware_upload.h"
#include "upgrade_commands.h"
#include "web/multipart_parser.h"

namespace vistrel::camsim {

namespace {

// Compared with == against the decoded Command, so extra spaces or arguments make it a refused
// command.
constexpr const char* kIpFilterRestart = "/usr/local/bin/ipfilter.sh restart";
constexpr const char* kIpFilterMove = "mv -f /syipfilter.conf /etc/sysconfig/syipfilter.conf";

struct Move {
    std::string from;
    std::string to;
};

// The two moves an apply sends, matched whole: the uploaded control file's
// name carries the model text, which any host can claim, so only a safe
// name passes.
std::optional<Move> AllowedMove(const std::string& command) {
    // Built once; regex_match must cover the whole command. The source is "/" plus 1 to 31
    // letters, digits, '.', '_' or '-' ending in "_cfg.bin", and the target sits in the fixed
    // QvConf directory with two letters or digits. For example "mv -f /ab_cfg.bin
    // /opt/nss/etc/QvConf/QvCamCtlConf01.bin" gives from "/ab_cfg.bin" and to
    // ".../QvCamCtlConf01.bin".
    static const std::regex kControlFileMove(
        R"(mv -f (/[A-Za-z0-9._-]{1,31}_cfg\.bin) (/opt/nss/etc/QvConf/QvCamCtlConf[A-Za-z0-9]{2}\.bin))");
    std::smatch parts;
    if (std::regex_match(command, parts, kControlFileMove)) {
        return Move{parts[1], parts[2]};
    }
    if (command == kIpFilterMove) {
        // The target is kIpFilterFilePath, not text taken from the command.
        return Move{"/syipfilter.conf", kIpFilterFilePath};
    }
    return std::nullopt;
}

// A missing key gives "", so a download without FilePath looks up the path "".
std::string QueryValue(const CgiQuery& query, const std::string& key) {
    const auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

}  // namespace

CamWebAnswer FileGetPage(const CamWebRequest& request, SimCamera& camera) {
    const auto query = ParseCgiQuery(request.query);
    if (!query) {
        return TextAnswer("broken escape in the query\r\n", 400);
    }
    const std::string path = QueryValue(*query, "FilePath");
    const auto file = camera.config.files.find(path);
    if (file == camera.config.files.end()) {
        // A missing file still answers 200, so a client can only tell by the body text.
        return {200, "OK", "text/html", "Can't open file " + path};
    }
    return {200, "OK", "application/octet-stream", file->second};
}

CamWebAnswer UploadAnswer(const std::string& text) {
    return {200, "OK", "text/html", "<html><body>\r\n" + text + "\r\n</body></html>\r\n"};
}

// For example "C:\fw\a.bin" and "/tmp/a.bin" both give "a.bin". A name ending in a separator gives
// "", which the upload refuses as having no file.
std::string UploadBaseName(const std::string& filename) {
    const size_t slash = filename.find_last_of("/\\");
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

CamWebAnswer FileUploadPage(const CamWebRequest& request, SimCamera& camera) {
    std::vector<MultipartPart> parts;
    if (!ParseMultipart(request.Header("content-type"), request.body, parts)) {
        return TextAnswer("not a multipart upload\r\n", 400);
    }
    // Form fields without a filename are skipped, and only the first file part is used.
    const auto part = std::find_if(parts.begin(), parts.end(),
                                   [](const MultipartPart& p) { return !p.filename.empty(); });
    const std::string name = part == parts.end() ? "" : UploadBaseName(part->filename);
    if (name.empty()) {
        return TextAnswer("no file in the upload\r\n", 400);
    }
    if (IsFirmwareFileName(name)) {
        // The bytes are not kept: only the path, size, FNV-1a hash and whole=true are passed on.
        return StoreFirmwareUpload(
            {"/" + name, part->data.size(), Fnv1a64(kFnv1a64Basis, part->data), true}, camera);
    }
    return StoreUploadedFile(name, std::move(part->data), camera);
}

CamWebAnswer StoreUploadedFile(const std::string& name, std::string data, SimCamera& camera) {
    ConfigState& config = camera.config;
    // Both open and write faults answer before anything is stored, so the file map stays
    // unchanged.
    if (config.uploadFault == UploadFault::kOpenFailed) {
        return UploadAnswer("File open failed!");
    }
    if (config.uploadFault == UploadFault::kWriteFailed) {
        return UploadAnswer("File write failed.");
    }
    const size_t size = data.size();
    // The file is stored before the size faults are checked, so kNoSizeKey and kWrongSize still
    // keep it. An existing file of the same name is overwritten.
    config.files["/" + name] = std::move(data);
    if (config.uploadFault == UploadFault::kNoSizeKey) {
        return UploadAnswer("Upload done");
    }
    // For example 100 bytes under kWrongSize reports "UPLD_FILEBYTESIZE = 101;".
    const size_t reported = size + (config.uploadFault == UploadFault::kWrongSize ? 1 : 0);
    return UploadAnswer("UPLD_FILEBYTESIZE = " + std::to_string(reported) + ";");
}

CamWebAnswer SystemCommandCgi(const CamWebRequest& request, SimCamera& camera) {
    const auto query = ParseCgiQuery(request.query);
    // An undecodable query is logged as it came.
    const std::string command = query ? QueryValue(*query, "Command") : request.query;
    // Upgrade commands are answered here and never reach the log below.
    if (auto answer = RunUpgradeCommand(command, camera)) {
        return *answer;
    }
    ConfigState& config = camera.config;
    const auto log = [&](SystemCommand::Outcome outcome) {
        config.commands.push_back({command, outcome});
    };
    if (command == kIpFilterRestart) {
        // A camera without the script answers as for a page it does not have.
        if (config.ipFilterRestartFails) {
            log(SystemCommand::Outcome::kFailed);
            return UnknownPageAnswer();
        }
        ++config.ipFilterRestarts;
        log(SystemCommand::Outcome::kDone);
        return TextAnswer("");
    }
    // Anything else refuses with 400, including a raw undecodable query.
    const auto move = AllowedMove(command);
    if (!move) {
        log(SystemCommand::Outcome::kRefused);
        return TextAnswer("Command refused", 400);
    }
    const auto source = config.files.find(move->from);
    // The command ran; only the client's own checks judge its output.
    if (source == config.files.end()) {
        log(SystemCommand::Outcome::kFailed);
        // Status stays 200, as for the script case above, with mv's error text in the body.
        return TextAnswer("mv: can't rename '" + move->from + "': No such file or directory\n");
    }
    // The contents are taken out before erase, since erase invalidates source. A file already at
    // the target is replaced.
    std::string contents = std::move(source->second);
    config.files.erase(source);
    config.files[move->to] = std::move(contents);
    log(SystemCommand::Outcome::kDone);
    return TextAnswer("");
}

CamWebAnswer ControlApplyCgi(const CamWebRequest&, SimCamera& camera) {
    ConfigState& config = camera.config;
    // With no control file for the model code, appliedControlFile becomes nullopt and so clears an
    // earlier apply. applyCount counts every call either way.
    const auto file = config.files.find(ControlFilePath(config.modelCode));
    config.appliedControlFile =
        file == config.files.end() ? std::nullopt : std::optional(file->second);
    ++config.applyCount;
    return TextAnswer();
}

std::span<const ConfigPageEntry> FilePages() {
    // The open and admin download paths share one handler, so neither checks a login here.
    static constexpr ConfigPageEntry kPages[] = {
        {kOpenFileGetPath, FileGetPage},      {kFileGetPath, FileGetPage},
        {kFileUploadPath, FileUploadPage},    {kSystemCommandPath, SystemCommandCgi},
        {kControlApplyPath, ControlApplyCgi},
    };
    return kPages;
}

}  // namespace vistrel::camsim
