/*
 * Runs the camera simulator in the background on a lab host through a shell, keeping its fleet
 * file, log and pid in a directory named after this process's id. It counts as serving once the
 * log holds "answering". The constructor polls for that every 50 ms, up to 200 times. The
 * destructor sends SIGTERM, polls up to 100 times 20 ms for the pid to vanish, then deletes the
 * directory.
 */
#include "camsim_process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vistrel::bench {

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

CamsimProcess::CamsimProcess(const test::LabNetwork& lab, const std::string& host,
                             const std::string& camsimPath, const std::string& fleetJson,
                             const std::string& options)
    : dir_("/tmp/camsim-bench-" + std::to_string(getpid())) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/fleet.json") << fleetJson;
    lab.Exec(host, camsimPath + " --config " + dir_ + "/fleet.json " + options +
                       " --hold-addresses va0 > " + dir_ + "/camsim.log 2>&1 & echo $! > " + dir_ +
                       "/camsim.pid");
    // $! is the background job's pid, which the same shell command writes to the file.
    pid_ = std::stoi(FileText(dir_ + "/camsim.pid"));
    for (int i = 0; i < 200 && !Serving(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

CamsimProcess::~CamsimProcess() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && kill(pid_, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::filesystem::remove_all(dir_);
}

bool CamsimProcess::Serving() const {
    return Log().find("answering") != std::string::npos;
}

std::string CamsimProcess::Log() const {
    return FileText(dir_ + "/camsim.log");
}

}  // namespace vistrel::bench
