#include "discovery/search_filter.h"

#include <arpa/inet.h>

#include "discovery/device_row_format.h"

namespace vistrel {

bool SearchFilter::Accepts(const ServerInfo& info) const {
    if (macFilterOn && MacText(info).compare(0, macPrefix.size(), macPrefix) != 0) {
        return false;
    }
    if (ipFilterOn) {
        // Octet by octet from the first is numeric order of the host-order value.
        const uint32_t ip = ntohl(info.ipAddress);
        if (ip < ntohl(ipFrom) || ip > ntohl(ipTo)) {
            return false;
        }
    }
    return true;
}

}  // namespace vistrel
