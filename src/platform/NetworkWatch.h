#pragma once

#include <functional>
#include <memory>

namespace kivo {

// Reports whether the network can be used: once soon after start(), then on
// every change of the interfaces or their addresses.
class NetworkWatch {
public:
    // Called on the watch's own thread ("kivo.network"); hand the news to the
    // main thread yourself.
    using Handler = std::function<void(bool satisfied)>;

    virtual ~NetworkWatch() = default;
    // Once. The handler runs until the watch is destroyed.
    virtual void start(Handler onChange) = 0;
};

// On an rtnetlink socket: satisfied while an interface other than loopback is
// up and running with an address. A socket that cannot be opened is logged
// and the watch then reports satisfied once (the 60-second retry still runs).
std::unique_ptr<NetworkWatch> makeNetworkWatch();

}  // namespace kivo
