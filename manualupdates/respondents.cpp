/*
 * The registry holds the list and the members are a copy of it: Choose rewrites the stored values,
 * calls Load to rebuild the copy, then trims both from the front.
 */
#include "manualupdates/respondents.h"

#include <algorithm>

namespace manualupdates {

using Root = platform::RegistryStore::Root;

void RespondentList::Load()
{
    names_.clear();
    lastUsed_.clear();
    for (auto& n : registry_.valueNames(Root::CurrentUser, kRespondentKey))
        if (!n.empty()) names_.push_back(std::move(n));
    if (names_.empty()) return;
    const std::string last = registry_.readString(Root::CurrentUser, kRespondentKey, "").value_or("");
    if (std::find(names_.begin(), names_.end(), last) != names_.end()) lastUsed_ = last;
}

bool RespondentList::Choose(const std::string& name)
{
    if (name.empty()) return false;
    // Deleting first makes the write below create the value anew, so a name already stored moves
    // to the end instead of keeping its old place.
    registry_.deleteValue(Root::CurrentUser, kRespondentKey, name);
    registry_.writeString(Root::CurrentUser, kRespondentKey, name, "");
    registry_.writeString(Root::CurrentUser, kRespondentKey, "", name);
    Load();
    // The oldest names go, never the one just chosen (it is the newest).
    while (names_.size() > kMaxRespondents) {
        registry_.deleteValue(Root::CurrentUser, kRespondentKey, names_.front());
        names_.erase(names_.begin());
    }
    return true;
}

}  // namespace manualupdates
