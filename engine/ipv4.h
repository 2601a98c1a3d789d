#pragma once
// The machine's own IPv4 addresses, for LOCALIP and the IP list.

#include <string>
#include <vector>

namespace kestrun {

// The IPv4 addresses of the interfaces that are up, running and not the
// loopback; "127.0.0.1" alone when there is none.
std::vector<std::string> LocalIPv4Addresses();

} // namespace kestrun
