// Binds the relay engine's ports to the platform's serial ports.
#pragma once

#include "relay/relay_port.h"

#include "platform/port_map.h"
#include "platform/serial_port.h"

#include <memory>

namespace relay {

class SerialRelayPort : public RelayPort {
public:
    explicit SerialRelayPort(std::unique_ptr<platform::ISerialPort> port);
    ~SerialRelayPort() override;

    int bytesWaiting() override;
    int read(uint8_t* buffer, int max) override;
    uint32_t takeCommErrors() override;
    void purge() override;

    platform::ISerialPort& port() { return *port_; }

private:
    std::unique_ptr<platform::ISerialPort> port_;
};

// Opens COM<index + 1> on the device the port map names, with the line the
// definition gives.
PortOpener serialPortOpener(platform::PortMap map);

}  // namespace relay
