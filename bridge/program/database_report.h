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

}  // namespace bridge
