/*
 * Adds and removes IP addresses on one network interface through an rtnetlink socket, counting
 * holders per CIDR string. Open resolves the interface index, opens the socket and turns on
 * promote_secondaries; Hold sends an add on the first hold of a string, and Release sends a delete
 * when its count reaches zero; the destructor deletes what is still held and was added here.
 * Change does each request synchronously, matching the kernel's answer by sequence number. Entries
 * are keyed by the exact text, so two spellings of one address count separately.
 */
#include "address_holder.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <vector>

namespace vistrel::camsim {

namespace {

struct Cidr {
    int family = AF_UNSPEC;
    unsigned char address[16] = {};
    size_t size = 0;
    uint8_t prefix = 0;
};

bool ParseCidr(const std::string& text, Cidr& cidr) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string address = text.substr(0, slash);
    cidr.family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    cidr.size = cidr.family == AF_INET ? 4 : 16;
    unsigned prefix = 0;
    const char* end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data() + slash + 1, end, prefix);
    if (ec != std::errc() || last != end || prefix > cidr.size * 8 ||
        inet_pton(cidr.family, address.c_str(), cidr.address) != 1) {
        return false;
    }
    cidr.prefix = static_cast<uint8_t>(prefix);
    return true;
}

// Appends one rtattr and its payload, padded to RTA_SPACE; resize zero-fills the padding. A
// 16-byte IPv6 address gives rta_len 20 and appends 20 bytes.
void AddAttribute(std::vector<uint8_t>& message, uint16_t type, const void* data, size_t size) {
    rtattr attribute{};
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    attribute.rta_type = type;
    const size_t at = message.size();
    message.resize(at + RTA_SPACE(size));
    std::memcpy(message.data() + at, &attribute, sizeof attribute);
    std::memcpy(message.data() + at + RTA_LENGTH(0), data, size);
}

}  // namespace

std::unique_ptr<AddressHolder> AddressHolder::Open(const std::string& interfaceName,
                                                   std::string& error) {
    const unsigned index = if_nametoindex(interfaceName.c_str());
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (index == 0 || !socket) {
        error = "cannot hold addresses on " + interfaceName + ": " + std::strerror(errno);
        return nullptr;
    }
    // Else removing the first address of a subnet takes the subnet's other
    // addresses with it, and other cameras lose theirs.
    std::ofstream promote("/proc/sys/net/ipv4/conf/" + interfaceName + "/promote_secondaries");
    // Open fails when the sysctl cannot be written, so no holder runs without it.
    if (!(promote << "1\n" << std::flush)) {
        error = "cannot keep addresses on " + interfaceName + " when one of a subnet goes";
        return nullptr;
    }
    return std::unique_ptr<AddressHolder>(new AddressHolder(std::move(socket), index));
}

AddressHolder::AddressHolder(UniqueFd socket, unsigned interfaceIndex)
    : socket_(std::move(socket)), interfaceIndex_(interfaceIndex) {}

AddressHolder::~AddressHolder() {
    for (const auto& [cidr, held] : held_) {
        if (held.added) {
            Change(false, cidr);
        }
    }
}

// A first hold adds the address; EEXIST means it was already on the interface, and it is then
// recorded with added false, so neither Release nor the destructor removes it. A failed add leaves
// no entry.
bool AddressHolder::Hold(const std::string& cidr, std::string& error) {
    auto it = held_.find(cidr);
    if (it == held_.end()) {
        const int result = Change(true, cidr);
        if (result != 0 && result != EEXIST) {
            error = "cannot add " + cidr + ": " + std::strerror(result);
            return false;
        }
        it = held_.emplace(cidr, Held{0, result == 0}).first;
    }
    ++it->second.holders;
    return true;
}

void AddressHolder::Release(const std::string& cidr) {
    const auto it = held_.find(cidr);
    // Unknown strings are ignored; the entry goes at the last release whether or not the delete
    // succeeded.
    if (it == held_.end() || --it->second.holders > 0) {
        return;
    }
    if (it->second.added) {
        Change(false, cidr);
    }
    held_.erase(it);
}

int AddressHolder::Change(bool add, const std::string& cidr) {
    Cidr parsed;
    if (!ParseCidr(cidr, parsed)) {
        return EINVAL;
    }
    nlmsghdr header{};
    header.nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
    // NLM_F_EXCL makes an existing address answer EEXIST, which Hold relies on; NLM_F_ACK makes
    // the kernel answer even on success.
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    header.nlmsg_seq = ++sequence_;
    ifaddrmsg body{};
    body.ifa_family = static_cast<uint8_t>(parsed.family);
    body.ifa_prefixlen = parsed.prefix;
    // Usable at once: a camera's server binds to it right after.
    body.ifa_flags = parsed.family == AF_INET6 ? IFA_F_NODAD : 0;
    body.ifa_index = interfaceIndex_;
    // The header is copied in last, once nlmsg_len is known from the appended attributes.
    std::vector<uint8_t> message(NLMSG_SPACE(sizeof body));
    std::memcpy(message.data() + NLMSG_LENGTH(0), &body, sizeof body);
    AddAttribute(message, IFA_LOCAL, parsed.address, parsed.size);
    AddAttribute(message, IFA_ADDRESS, parsed.address, parsed.size);
    header.nlmsg_len = static_cast<uint32_t>(message.size());
    std::memcpy(message.data(), &header, sizeof header);
    if (::send(socket_.get(), message.data(), message.size(), 0) < 0) {
        return errno;
    }
    alignas(nlmsghdr) uint8_t answer[4096];
    // Reads until the NLMSG_ERROR carrying this request's sequence arrives, skipping other
    // messages; its error is 0 for the acknowledgement or a negative errno, negated here. recv
    // blocks while nothing arrives.
    for (;;) {
        const ssize_t n = ::recv(socket_.get(), answer, sizeof answer, 0);
        if (n < 0) {
            return errno;
        }
        // Walked by hand: the kernel's NLMSG_OK mixes signed and unsigned lengths.
        const size_t received = static_cast<size_t>(n);
        for (size_t at = 0; at + sizeof(nlmsghdr) <= received;) {
            nlmsghdr reply;
            std::memcpy(&reply, answer + at, sizeof reply);
            // A length too small, or one running past the datagram, ends the walk, and the next
            // recv continues.
            if (reply.nlmsg_len < sizeof reply || reply.nlmsg_len > received - at) {
                break;
            }
            if (reply.nlmsg_seq == header.nlmsg_seq && reply.nlmsg_type == NLMSG_ERROR &&
                reply.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                nlmsgerr result;
                std::memcpy(&result, answer + at + NLMSG_HDRLEN, sizeof result);
                return -result.error;
            }
            at += NLMSG_ALIGN(reply.nlmsg_len);
        }
    }
}

}  // namespace vistrel::camsim
