#pragma once

// Hosts on the cameras' network that are not cameras: they only answer ping.
// The fleet file lists them under "occupied" as single addresses
// ("10.20.0.200") and inclusive ranges ("10.20.0.100-10.20.0.199"); camsim
// puts each on its interface as a /32, so the kernel answers their echoes.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address_holder.h"

namespace vistrel::camsim {

// Most addresses one fleet may occupy.
inline constexpr size_t kMaxOccupiedHosts = 65536;

// The addresses (network order) of an "occupied" list, in the order given.
std::optional<std::vector<uint32_t>> ParseOccupiedHosts(const nlohmann::json& list,
                                                        std::string& error);
// The "occupied" list of a fleet file that ReadFleetFile accepted; empty when
// it has none.
std::optional<std::vector<uint32_t>> OccupiedHostsOfFleetFile(const std::string& path,
                                                              std::string& error);

// Holds the addresses on an interface while it lives.
class OccupiedHosts {
  public:
    static std::unique_ptr<OccupiedHosts> Hold(const std::string& interfaceName,
                                               const std::vector<uint32_t>& addresses,
                                               std::string& error);
    size_t Count() const { return cidrs_.size(); }

  private:
    explicit OccupiedHosts(std::unique_ptr<AddressHolder> holder) : holder_(std::move(holder)) {}

    std::unique_ptr<AddressHolder> holder_;  // releases every address when it goes
    std::vector<std::string> cidrs_;
};

}  // namespace vistrel::camsim
