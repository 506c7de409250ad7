// A folder for skarn3 run as a process, its sensors on one serial line.
#pragma once

#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"

#include <QFile>
#include <QString>

#include <string>

namespace bridge_test {

// The demo chart set in `root`, COM1 named as the pty `com1` (opened), and
// the position (1), heading (3) and AIS (12) sensors all on that port, for
// the ship of `mmsi`; false with `error` when a file could not be written.
inline bool makeSensorFolder(const QString& root, const Pty& com1, const std::string& mmsi, std::string& error)
{
    if (!makeDemoChartSet(root, "DEMO", error)) return false;
    QFile ports(root + QStringLiteral("/ports.ini"));
    if (!ports.open(QIODevice::WriteOnly)) {
        error = "cannot write ports.ini";
        return false;
    }
    ports.write(("[Ports]\nCOM1=" + com1.device + "\n").c_str());
    ports.close();
    writeIni(root,
             "[NmeaPort]\nport_active_1=1\nport_baud_1=1\n"
             "sensor_port_1=1\nsensor_id_1=1\nsensor_port_3=1\nsensor_id_3=10\nsensor_port_12=1\n"
             "port_alarm=255\n"
             "[ShipData]\nname=TEST SHIP\nmmsi=" +
                 mmsi + "\n[MenuSetup]\nchartset_1=1\n");
    return true;
}

}  // namespace bridge_test
