// The program's own files that lie beside the programs where they were
// built or delivered and that the programs read from the program folder:
// the object-class dictionary of the manual updates, "ManUpdate.htm", the
// skin pack of the conning and autopilot panels, "osv2.dat", and the alarm
// sound "alarm.wav".  The setup program puts them into the program
// folder it works on.
#pragma once

#include <QString>
#include <QStringList>

namespace setup {

// The files, by name.
const QStringList& programFileNames();

// Copies each program file from `fromFolder` into `programFolder` where it
// is missing there or differs; a copy goes in whole (written beside it,
// then renamed).  False when one could not be put in place (`error` says
// which); a file missing from `fromFolder` is skipped.
bool installProgramFiles(const QString& fromFolder, const QString& programFolder, QString* error = nullptr);

}  // namespace setup
