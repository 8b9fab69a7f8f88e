#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::test {

// A scratch folder that is removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& content, int mode = 0644) const;

  private:
    std::string path_;
};

// A free TCP port on the loopback address (the lab namespace owns it alone).
uint16_t FreeLoopbackPort();

// Starts an external server on loopback and stops it (SIGTERM, then SIGKILL)
// when destroyed. Its output goes to a log file in the scratch folder.
class ServerProcess {
  public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs argv in dir and waits up to 10 s until 127.0.0.1:port accepts.
    bool Start(const std::vector<std::string>& argv, const std::string& dir, uint16_t port,
               const std::string& log);
    void Stop();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// True when the program is installed; tests that need it skip otherwise.
bool HaveProgram(const std::string& path);

}  // namespace vistrel::test
