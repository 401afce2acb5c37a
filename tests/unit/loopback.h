// A listening TCP socket on the loopback interface, on a port the kernel picks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

struct LoopbackListener {
    int fd;
    int port;
};

// `type_flags` are added to SOCK_STREAM (SOCK_NONBLOCK, ...).
inline LoopbackListener listen_on_loopback(int backlog, int type_flags = 0) {
    LoopbackListener l = {socket(AF_INET, SOCK_STREAM | type_flags, 0), 0};
    int yes = 1;
    setsockopt(l.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(l.fd, backlog);
    socklen_t length = sizeof address;
    getsockname(l.fd, reinterpret_cast<sockaddr*>(&address), &length);
    l.port = ntohs(address.sin_port);
    return l;
}
