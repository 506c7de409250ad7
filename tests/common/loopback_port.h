// A loopback port for a test to hand to a server it starts (another
// process, or a component that binds later).
//
// Asking the system for port 0 and closing the probe is not enough when
// tests run in parallel: the port it gives comes from the ephemeral range,
// and any outgoing connection of another test may take it before the
// server binds.  Ports below that range are never handed out for
// outgoing connections, so a port picked there and seen free (both TCP
// and UDP) stays free unless another test picks the same one.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <unistd.h>

namespace voldra_test {

inline quint16 loopbackPort()
{
    constexpr unsigned kLow = 20000, kCount = 12000;  // 20000..31999, below 32768
    static std::atomic<unsigned> next{unsigned(::getpid()) * 7919u +
                                      unsigned(std::chrono::steady_clock::now().time_since_epoch().count() / 1000)};
    for (int tries = 0; tries < 2000; ++tries) {
        const auto port = quint16(kLow + next.fetch_add(97) % kCount);
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, port)) continue;
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::LocalHost, port)) continue;
        return port;
    }
    return 0;
}

}  // namespace voldra_test
