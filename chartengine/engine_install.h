// The engine's install step: the registry values the chart layer reads to
// find the engine, its chart sets and its logs, written into the program's
// registry store, and the chart library read back from them.
//
// HKLM "SOFTWARE\C-Map\CM93v3\Enum":  default value  the default chart set
//                                     "KeyPath"      ".\Engine\" (engine folder)
// HKLM "SOFTWARE\C-Map\CM93v3":       "IHOGeoDatabasesPath"  ".\DataBases\"
//                                     "Verifier"   ".\Engine\Logs\s57verifier"
//                                     "Converter"  ".\Engine\Logs\s57converter"
// HKLM "SOFTWARE\C-Map\Topics\<topic>" for the standard presentation topic
// and the chart sets' topic:
//   "Pres\S52", "Pres\C-Map": "Version", "Path" ".\Engine\Presentation\"
//                             (the folder of the presentations' ".pal"
//                             files), "Name" (the presentation's name)
//   "Pages":                  "Path" ".\Engine\Pages\" (the "*.pri" display
//                             page files)
// Paths are program-folder paths in the Windows form the Parts use; the
// verifier and compiler logs lie in the folder of the last two values.
#pragma once

#include "chartengine/chart_library.h"

#include "platform/paths.h"
#include "platform/registry_store.h"

#include <string>

namespace chartengine {

inline constexpr const char* kEnumKey = "SOFTWARE\\C-Map\\CM93v3\\Enum";
inline constexpr const char* kEngineKey = "SOFTWARE\\C-Map\\CM93v3";
inline constexpr const char* kTopicsKey = "SOFTWARE\\C-Map\\Topics\\";
// The standard presentation topic.
inline constexpr const char* kStandardTopicText = "{4C0D7C80-BE95-11D2-8D71-008048C219D3}";
inline constexpr const char* kPresentationVersion = "4.0";

// The presentation and page keys of one topic (topic text with braces, upper case).
bool installTopicKeys(platform::RegistryStore& store, const std::string& topicText);

// Writes the values above; an empty default chart set keeps the one stored.
bool installEngineKeys(platform::RegistryStore& store, const std::string& defaultChartSet);
// The chart library the registry describes for a program folder (the
// program folder's "DataBases" when the value is missing or unusable).
ChartLibrary libraryFromRegistry(const platform::RegistryStore& store, const platform::ProgramFolder& folder);
// Real folder of the verifier and compiler logs ("" when not installed).
std::string importLogFolder(const platform::RegistryStore& store, const platform::ProgramFolder& folder);

}  // namespace chartengine
