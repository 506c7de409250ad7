// What the relay engine needs of one serial port.  The program binds it to
// the platform's serial ports (relay/serial_relay_port.h); tests may bind
// anything that delivers bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace relay {

class RelayPort {
public:
    virtual ~RelayPort() = default;
    // Bytes waiting to be read; negative when the port failed.
    virtual int bytesWaiting() = 0;
    // Reads at most `max` bytes; returns how many were read (0 on failure).
    virtual int read(uint8_t* buffer, int max) = 0;
    // The comm errors (relay::CommError flags) since the last call.
    virtual uint32_t takeCommErrors() = 0;
    // Drops whatever waits in both directions.
    virtual void purge() = 0;
};

// Opens COM<index + 1> with a line definition such as "COM1:4800,N,8,1";
// null when the port cannot be opened.
using PortOpener = std::function<std::unique_ptr<RelayPort>(int portIndex, const std::string& lineDefinition)>;

}  // namespace relay
