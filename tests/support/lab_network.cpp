/*
 * Builds throwaway network namespaces with the ip tool, joins them by veth pairs, and runs code or
 * commands inside them. Every namespace this object creates is recorded, so the destructor deletes
 * it even after a failed test. Veth ends are named va<n> and vb<n> from a per-object counter,
 * which LinkRouted reuses to add routes over the pair it just made. Setup commands throw on
 * failure, while cleanup ignores errors.
 */
#include "lab_network.h"

#include <arpa/inet.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vistrel::test {

namespace {

// Output is discarded, and a nonzero shell status becomes an exception naming the command.
void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("lab command failed: " + command);
    }
}

}  // namespace

bool InLab() {
    const char* lab = std::getenv("VISTREL_LAB");
    return lab != nullptr && std::string(lab) == "1";
}

LabNetwork::~LabNetwork() {
    for (const std::string& host : hosts_) {
        // Calls system directly rather than Run, so a failed delete never throws from the
        // destructor.
        std::system(("ip netns delete " + host + " >/dev/null 2>&1").c_str());
    }
}

std::string LabNetwork::AddHost(const std::string& name) {
    // The process ID suffix keeps test processes running side by side from colliding on a name.
    const std::string host = name + "-" + std::to_string(getpid());
    Run("ip netns add " + host);
    // Recorded before the next command, so a failure there still leaves the namespace to be
    // deleted.
    hosts_.push_back(host);
    Run("ip -n " + host + " link set lo up");
    return host;
}

void LabNetwork::Link(const std::string& hostA, const std::string& cidrA, const std::string& hostB,
                      const std::string& cidrB) {
    const std::string a = "va" + std::to_string(links_);
    const std::string b = "vb" + std::to_string(links_);
    ++links_;
    Run("ip link add " + a + " netns " + hostA + " type veth peer name " + b + " netns " + hostB);
    // With broadcast +, ip derives the broadcast address from the prefix, which the broadcast
    // tests need.
    Run("ip -n " + hostA + " addr add " + cidrA + " broadcast + dev " + a);
    Run("ip -n " + hostB + " addr add " + cidrB + " broadcast + dev " + b);
    Run("ip -n " + hostA + " link set " + a + " up");
    Run("ip -n " + hostB + " link set " + b + " up");
}

namespace {

// "10.20.0.1/16" gives "10.20.0.0/16".
std::string SubnetOf(const std::string& cidr) {
    const size_t slash = cidr.find('/');
    const int bits = std::stoi(cidr.substr(slash + 1));
    in_addr address{};
    if (inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &address) != 1) {
        throw std::runtime_error("not an IPv4 CIDR: " + cidr);
    }
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    address.s_addr = htonl(ntohl(address.s_addr) & mask);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string(text) + cidr.substr(slash);
}

}  // namespace

void LabNetwork::LinkRouted(const std::string& hostA, const std::string& cidrA,
                            const std::string& hostB, const std::string& cidrB) {
    // Read before Link increments the counter: with 2 links made, this pair is va2/vb2.
    const int link = links_;
    Link(hostA, cidrA, hostB, cidrB);
    const std::string a = "va" + std::to_string(link);
    const std::string b = "vb" + std::to_string(link);
    Run("ip -n " + hostA + " route add " + SubnetOf(cidrB) + " dev " + a);
    Run("ip -n " + hostB + " route add " + SubnetOf(cidrA) + " dev " + b);
}

// ip netns add pins each namespace as a file under /run/netns; setns moves only the calling
// thread, and the descriptor is closed whether or not setns succeeds.
void LabNetwork::Enter(const std::string& host) const {
    const int fd = open(("/run/netns/" + host).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!entered) {
        throw std::runtime_error("cannot enter namespace " + host);
    }
}

void LabNetwork::RunIn(const std::string& host, const std::function<void()>& fn) const {
    std::exception_ptr failure;
    // A fresh thread keeps the caller's thread in its own namespace, and failure is read only
    // after join, so the rethrow sees the worker's exception.
    std::thread worker([&] {
        try {
            Enter(host);
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int LabNetwork::Exec(const std::string& host, const std::string& command) const {
    // Returns the raw status from system, not an exit code, and leaves output on the terminal.
    return std::system(("ip netns exec " + host + " " + command).c_str());
}

}  // namespace vistrel::test
