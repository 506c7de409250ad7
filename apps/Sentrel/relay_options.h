// Command line of Sentrel:
//   --root DIR               program folder (nmea24.res, ports.ini)
//   --listen-address ADDR    address the TCP outputs listen on (0.0.0.0)
//   --tcp-ports A,B,C,D      ports of TCP outputs 1..4 (2001,2002,2003,2004)
//   --udp-address ADDR       destination of the UDP outputs (255.255.255.255)
//   --udp-ports A,B,C,D      ports of UDP outputs 1..4 (2001,2002,3003,2004)
//   --client-queue BYTES     unsent bytes a TCP client may have before it is
//                            dropped (262144)
//   --client-lag MS          age of a TCP client's oldest unsent data (ours or
//                            in the kernel's queue) that drops it (5000)
#pragma once

#include "relay/relay_outputs.h"

#include <QString>
#include <QStringList>

namespace sentrel {

struct RelayOptions {
    QString root;
    relay::OutputConfig outputs;
};

// Parses the arguments (program name first).  False with `error` set on a
// bad option or value.
bool parseRelayOptions(const QStringList& arguments, RelayOptions& options, QString& error);

}  // namespace sentrel
