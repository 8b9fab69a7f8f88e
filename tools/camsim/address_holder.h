#pragma once

// Puts the simulated cameras' addresses on an interface of the current
// network namespace, so the kernel answers pings and connections for exactly
// the addresses the cameras hold.

#include <map>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace vistrel::camsim {

class AddressHolder {
  public:
    // None with error set when the interface or rtnetlink is not there.
    static std::unique_ptr<AddressHolder> Open(const std::string& interfaceName,
                                               std::string& error);
    // Removes every address it added.
    ~AddressHolder();
    AddressHolder(const AddressHolder&) = delete;
    AddressHolder& operator=(const AddressHolder&) = delete;

    // cidr is "A.B.C.D/P" or "IPv6/P". An address held twice stays until its
    // last holder releases it; one that was on the interface before is
    // never removed.
    bool Hold(const std::string& cidr, std::string& error);
    void Release(const std::string& cidr);

  private:
    struct Held {
        int holders = 0;
        bool added = false;  // by us, so ours to remove
    };
    AddressHolder(UniqueFd socket, unsigned interfaceIndex);
    // 0 or the errno rtnetlink answered with.
    int Change(bool add, const std::string& cidr);

    UniqueFd socket_;
    unsigned interfaceIndex_;
    unsigned sequence_ = 0;
    std::map<std::string, Held> held_;
};

}  // namespace vistrel::camsim
