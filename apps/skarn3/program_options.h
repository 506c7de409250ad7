// The command line of skarn3.
//
//   skarn3 [--root DIR] [/NOSPLASH] [--unattended] [--run-seconds N] [--snapshot FILE.png]
//          [--snapshot-every N] [--monitor-route ROUTE] [--radar-overlay]
//
//   --root DIR         the program folder (default: the current folder)
//   /NOSPLASH          no splash window (any mix of upper and lower case)
//   --unattended       message boxes go to standard error instead of the
//                      screen and questions are answered "No" (runs without
//                      an operator: the demo, the process tests)
//   --run-seconds N    switch off after N seconds, as on SIGTERM
//   --snapshot FILE    when the switch-off begins (however it was started),
//                      save a picture of the main window (PNG) before
//                      anything is torn down
//   --snapshot-every N with --snapshot: save the picture every N seconds
//                      while running as well, so that a watcher can end the
//                      run once the picture shows what it waits for (the
//                      file is replaced whole, never seen half written)
//   --monitor-route R  monitor the stored route named R once started;
//                      "NAME=LAT,LON;LAT,LON;..." stores it first when no
//                      route of that name exists (the demo)
//   --radar-overlay    press the radar overlay button (Ovl.) once the
//                      start-up is done (the demo)
#pragma once

#include <QString>
#include <QStringList>

namespace skarn3 {

struct ProgramOptions {
    QString root;
    bool noSplash = false;
    bool unattended = false;
    int runSeconds = 0;  // 0: until switched off
    QString snapshot;
    int snapshotSeconds = 0;  // 0: only at the switch-off
    QString monitorRoute;
    bool radarOverlay = false;
};

// False with a message for an option it does not know or a bad value.
bool parseProgramOptions(QStringList arguments, ProgramOptions& out, QString& error);

}  // namespace skarn3
