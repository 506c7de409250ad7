/*
 * Adapts a platform serial port to the relay engine's port interface and builds the opener that
 * makes such ports from a line definition.
 */
#include "relay/serial_relay_port.h"

namespace relay {

SerialRelayPort::SerialRelayPort(std::unique_ptr<platform::ISerialPort> port) : port_(std::move(port)) {}

SerialRelayPort::~SerialRelayPort() { port_->close(); }

int SerialRelayPort::bytesWaiting() { return port_->bytesWaiting(); }

int SerialRelayPort::read(uint8_t* buffer, int max)
{
    // A negative result is turned into 0, so a caller can use the value as a byte count.
    const int n = port_->read(reinterpret_cast<char*>(buffer), max);
    return n > 0 ? n : 0;
}

uint32_t SerialRelayPort::takeCommErrors()
{
    // The platform reports the receive errors with the same flag values.
    return port_->takeLineErrors().flags();
}

void SerialRelayPort::purge() { port_->purge(platform::Purge::Both); }

PortOpener serialPortOpener(platform::PortMap map)
{
    return [map = std::move(map)](int index, const std::string& definition) -> std::unique_ptr<RelayPort> {
        // A definition that does not parse and a device that does not open both give a null port;
        // index 0 means COM1.
        const auto line = platform::parseLineDefinition(definition);
        if (!line) return nullptr;
        auto port = std::make_unique<platform::SerialPort>();
        if (!port->open(map.devicePath(index + 1), line->settings)) return nullptr;
        return std::make_unique<SerialRelayPort>(std::move(port));
    };
}

}  // namespace relay
