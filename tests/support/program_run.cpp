/*
 * Runs a shell command with stdout and stderr sent to temporary files, then reads and deletes both
 * and returns them with the exit code. The file names combine the process ID and a counter shared
 * by all calls, so parallel runs never share files.
 */
#include "program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vistrel::test {

namespace {

std::string TakeFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::filesystem::remove(path);
    return text.str();
}

}  // namespace

ProgramRun RunProgram(const std::string& commandLine) {
    static std::atomic<int> runs{0};
    const auto base = std::filesystem::temp_directory_path() /
                      ("vistrel-run-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
    const std::string out = base.string() + ".out";
    const std::string err = base.string() + ".err";
    const int rc = std::system((commandLine + " >" + out + " 2>" + err).c_str());
    ProgramRun run;
    // -1 when system itself fails or the child did not exit normally, for example when a signal
    // killed it.
    run.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = TakeFile(out);
    run.err = TakeFile(err);
    return run;
}

}  // namespace vistrel::test
