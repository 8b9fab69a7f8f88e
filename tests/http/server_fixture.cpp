/*
 * Runs external servers for tests. TempDir makes a folder under /tmp, writes files into it and
 * removes it when destroyed. FreeLoopbackPort gets an unused loopback port from the kernel.
 * ServerProcess forks and execs a server in its own process group, polls until the port accepts,
 * and on Stop signals the whole group. Destroy the ServerProcess before the TempDir it runs in.
 */
#include "server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vistrel::test {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place.
    char pattern[] = "/tmp/vistrel-http-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
    ::chmod(path_.c_str(), 0755);  // servers may drop to another user
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in a destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content, int mode) const {
    const std::string path = File(name);
    // Creating parents first lets names such as "htdocs/cgi/x.py" work.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so chmod sees the complete file.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

// Binding port 0 makes the kernel pick a port; it is read back and freed for the server to bind.
uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

namespace {

// True when a plain connect to loopback succeeds, that is, when something listens there.
bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& dir,
                          uint16_t port, const std::string& log) {
    pid_ = ::fork();
    // The child's own process group lets Stop signal the server and any children it forks through
    // -pid.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        if (::chdir(dir.c_str()) != 0) {
            // Exit codes 126 (chdir) and 127 (exec) end the child, which the parent's waitpid
            // sees, and Start returns false.
            _exit(126);
        }
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    // Polls every 20 ms for up to 10 s. An exited child sets pid_ to -1; a timeout leaves the
    // child for Stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port)) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// SIGTERM to the group, up to 100 × 20 ms = 2 s of waiting, then SIGKILL and a blocking wait.
void ServerProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool HaveProgram(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace vistrel::test
