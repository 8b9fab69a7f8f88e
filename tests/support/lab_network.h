#pragma once

// Private network namespaces joined by veth pairs, for tests that send real
// broadcasts. They exist only inside the lab run (scripts/lab-run), so no
// packet can reach the host's real interfaces.

#include <functional>
#include <string>
#include <vector>

namespace vistrel::test {

// True inside scripts/lab-run; tests that need namespaces skip elsewhere.
bool InLab();

class LabNetwork {
  public:
    LabNetwork() = default;
    ~LabNetwork();
    LabNetwork(const LabNetwork&) = delete;
    LabNetwork& operator=(const LabNetwork&) = delete;

    // A namespace with loopback up; names are made unique per process.
    std::string AddHost(const std::string& name);
    // A veth pair between two hosts with an address (CIDR) on each end.
    void Link(const std::string& hostA, const std::string& cidrA, const std::string& hostB,
              const std::string& cidrB);
    // Link, and a route on each side to the other side's subnet over the
    // pair, so hosts on different subnets reach each other's web pages.
    void LinkRouted(const std::string& hostA, const std::string& cidrA, const std::string& hostB,
                    const std::string& cidrB);
    // Runs fn on a thread that lives in host's namespace: sockets it makes
    // belong to that namespace for good.
    void RunIn(const std::string& host, const std::function<void()>& fn) const;
    // Moves the calling thread into host's namespace.
    void Enter(const std::string& host) const;
    // Runs a shell command in host's namespace; returns its exit status.
    int Exec(const std::string& host, const std::string& command) const;

  private:
    std::vector<std::string> hosts_;
    int links_ = 0;
};

}  // namespace vistrel::test
