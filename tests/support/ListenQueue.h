#pragma once

// What the kernel says of a test server's listening socket.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace testsupport {

// The queue length the kernel keeps for the TCP socket listening on 127.0.0.1:port (what `ss -ltn`
// shows as Send-Q), read through sock_diag; -1 when there is none.
inline int listenQueueOf(int port) {
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << TCP_LISTEN;
    int queue = -1;
    if (::send(diag, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask)) {
        alignas(nlmsghdr) char buffer[32768];
        for (bool done = false; !done;) {
            const ssize_t received = ::recv(diag, buffer, sizeof buffer, 0);
            if (received <= 0) break;
            int left = static_cast<int>(received);
            for (auto* part = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(part, left);
                 part = NLMSG_NEXT(part, left)) {
                if (part->nlmsg_type == NLMSG_DONE || part->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
                if (ntohs(socket->id.idiag_sport) == port &&
                    socket->id.idiag_src[0] == htonl(INADDR_LOOPBACK))
                    queue = static_cast<int>(socket->idiag_wqueue);
            }
        }
    }
    ::close(diag);
    return queue;
}

// The queue length this build asks httplib for, as far as the kernel grants it.
inline int buildsQueueLength() {
    int allowed = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> allowed;
    EXPECT_GT(allowed, 0);
    EXPECT_GT(CPPHTTPLIB_LISTEN_BACKLOG, 5);
    return std::min(CPPHTTPLIB_LISTEN_BACKLOG, allowed);
}

}  // namespace testsupport
