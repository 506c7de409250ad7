// The respondents of manual updates: who made an update, remembered under
// the user's registry key "SOFTWARE\Orvang\VOLDRA\Manual Updates\Respondent
// List" as one empty string value per name (the value's name is the
// respondent), in the order first written; the key's default value holds
// the name used last.
#pragma once

#include "platform/registry_store.h"

#include <string>
#include <vector>

namespace manualupdates {

inline constexpr const char* kRespondentKey = "SOFTWARE\\Orvang\\VOLDRA\\Manual Updates\\Respondent List";
// At most this many names are kept; the oldest go first.
inline constexpr std::size_t kMaxRespondents = 20;

class RespondentList {
public:
    explicit RespondentList(platform::RegistryStore& registry) : registry_(registry) {}

    // The names as stored (oldest first) and the one used last ("" none or
    // not among them).
    void Load();
    const std::vector<std::string>& names() const { return names_; }
    const std::string& lastUsed() const { return lastUsed_; }

    // Records a chosen name: moved to the newest place, made the default,
    // and the oldest names beyond the limit forgotten.  False for an empty
    // name (nothing stored).  Registry failures are silent.
    bool Choose(const std::string& name);

private:
    platform::RegistryStore& registry_;
    std::vector<std::string> names_;
    std::string lastUsed_;
};

}  // namespace manualupdates
