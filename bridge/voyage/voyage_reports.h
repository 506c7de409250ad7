// The voyage reports and old data of the main window's log page: which
// reports a log date has, the report files written from the replay files
// and the ENC usage ring, the route listing, and the removal of log data
// older than a year.  Times are the program's own local time (UTC plus its
// fixed offset).
#pragma once

#include "core/setup_rec.h"
#include "routes/route_record.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace bridge {

class VoyageReports {
public:
    VoyageReports(QString programFolder, const core::SetupRec& settings, std::function<std::int64_t()> nowUtc);

    // The replay file of a log date, and whether the date's reports exist
    // ("20 min.", "Noon" and "Details" are enabled only then).
    QString replayFile(const QDate& date) const;
    bool logAvailable(const QDate& date) const;

    // Each writes its report file and returns its path; nothing when the
    // source cannot be read or the file cannot be written (the old file stays).
    std::optional<QString> write20MinLog(const QDate& date) const;
    std::optional<QString> writeNoonReport(const QDate& date) const;
    std::optional<QString> writeLogbook(const QDate& date, int hour) const;
    std::optional<QString> writeEncLog() const;
    std::optional<QString> writeRouteListing(const routes::R_typ& route) const;

    // Removes replay files, ENC archives and screen dumps whose names (their
    // first six characters, YYMMDD) lie more than a year before today.
    // Returns how many files were removed.
    int deleteOldLogData() const;

    QDate today() const;

private:
    QString path(const char* name) const;

    QString folder_;
    const core::SetupRec& settings_;
    std::function<std::int64_t()> nowUtc_;
};

}  // namespace bridge
