/*
 * Watches the kernel's link and address notifications on a netlink socket and tells a handler
 * whether the machine has a usable network. One thread does the waiting and makes all handler
 * calls, the first with the state at start. Each notification only triggers a fresh look at the
 * interfaces, and an eventfd wakes the thread when the watch is destroyed.
 */
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <pthread.h>

#include "platform/Log.h"
#include "platform/NetworkWatch.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope watchLog("network watch");
}  // namespace

namespace {

// Whether a non-loopback interface is up and running with an IPv4 or IPv6
// address.
bool networkUsable() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool usable = false;
    for (ifaddrs* a = list; a && !usable; a = a->ifa_next) {
        // An interface without an address can be listed with a null `ifa_addr`, which must be
        // skipped before its family is read.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
        const int family = a->ifa_addr->sa_family;
        usable = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return usable;
}

class NetlinkNetworkWatch : public NetworkWatch {
public:
    ~NetlinkNetworkWatch() override {
        // The eventfd is never read, so it stays readable and ends the loop even if the thread
        // hasn't reached `poll` yet. The descriptors are closed only after the join, since the
        // thread polls them until then.
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        }
        if (thread_.joinable()) thread_.join();
        if (socket_ >= 0) ::close(socket_);
        if (wake_ >= 0) ::close(wake_);
    }

    void start(Handler onChange) override {
        handler_ = std::move(onChange);
        socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        // If any step fails, `socket_` ends as -1 and the thread still starts: the handler gets
        // the current state once, and no changes follow.
        if (socket_ < 0 || wake_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            watchLog.warning(std::string("unavailable: ") + std::strerror(errno));
            if (socket_ >= 0) ::close(socket_);
            socket_ = -1;
        }
        thread_ = std::thread([this] { loop(); });
    }

private:
    void loop() {
        pthread_setname_np(pthread_self(), "kivo.network");
        // The socket was bound before this thread began, so a change after this first look is
        // queued and wakes `poll`.
        bool last = networkUsable();
        handler_(last);
        if (socket_ < 0) return;
        char buffer[8192];
        while (true) {
            pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                watchLog.warning(std::string("stopped: ") + std::strerror(errno));
                return;
            }
            // Checked before the socket, so a stop wins over pending notifications.
            if (fds[1].revents) return;
            // The messages only say that something changed; the interfaces
            // are read again as a whole.
            while (::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
            const bool now = networkUsable();
            // A repeated "usable" is passed on, a repeated "unusable" is not: true, true, false,
            // false gives three calls.
            if (now != last || now) handler_(now);
            last = now;
        }
    }

    Handler handler_;
    int socket_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<NetworkWatch> makeNetworkWatch() {
    return std::make_unique<NetlinkNetworkWatch>();
}

}  // namespace kivo
