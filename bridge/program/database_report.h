// What opening the record database came to, told to the navigator: a file
// set that had to be rebuilt from its readable records, or set aside as
// unreadable and made anew, or made anew because it was missing beside
// sets that exist, may have lost stored routes, tracks or marks.  A
// database made anew as a whole (the first start) is nothing to tell.
#pragma once

#include "records/isam.h"

#include <QString>

#include <vector>

namespace bridge {

inline constexpr char kDatabaseNoticeCaption[] = "Record database";

// The text of the box; empty when nothing is to be told.
QString DatabaseOpenNotice(const std::vector<records::OpenReport>& reports);

// A record database that could not be opened (`opened` false) or opened
// but takes no write (a full disk, a read-only folder): the program keeps
// its watch, and routes, tracks and marks are not being stored.
QString DatabaseUnusableNotice(const QString& error, bool opened);
// A route, track or mark whose write failed while the program ran.
QString DatabaseWriteFailedNotice(const QString& error, std::uint64_t failures);

}  // namespace bridge

namespace bridge {

// The record database while the program runs: a lock another program has
// held for a few seconds is told once, and its end too.  Fed once a second.
class DatabaseLockWatch {
public:
    static constexpr int kNoticeAfterSeconds = 3;
    // The text to tell now (box and log), empty when nothing: `locked` as
    // the database last met it, `waiting` the own-track records kept in
    // memory, `written` those stored by this second's retry.
    QString second(bool locked, std::size_t waiting, int written);

private:
    int lockedSeconds_ = 0;
    int writtenSinceTold_ = 0;
    bool told_ = false;
};

}  // namespace bridge
