// Replacing a folder's contents whole (the colour set): the new contents are
// made beside the folder as ".<name>.new", marked complete once written and
// synced, and the two folders change places in one step (renameat2 with
// RENAME_EXCHANGE), so the folder holds at every moment the old set or the
// new one, whole.  A pair left beside a missing folder by a cut between two
// renames (a file system without the exchange, or an older program) is
// resolved at the next start: the new set when it is marked complete, else
// the old one put back.
#pragma once

#include <QString>

namespace platform {

// The marker file of a complete new set.
inline constexpr char kSwapCompleteMarker[] = ".set-complete";

QString swapNewPath(const QString& folder);  // ".<name>.new" beside it
QString swapOldPath(const QString& folder);  // ".<name>.old" beside it

// Syncs the new set's files and writes its marker; false when it cannot.
bool markSwapComplete(const QString& newFolder);

// `newFolder` takes the place of `folder` (which need not exist), in one
// step where the file system can; the old set is removed afterwards.
bool swapInFolder(const QString& newFolder, const QString& folder, QString* error = nullptr);

// Resolves what a cut swap left beside `folder`; the log line of what was
// done, empty when nothing was left.
QString resolveLeftOverSwap(const QString& folder);

}  // namespace platform
