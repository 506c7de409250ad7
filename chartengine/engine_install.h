// The engine's install step: the registry values the chart layer reads to
// find the engine, its chart sets and its logs, written into the program's
// registry store, and the chart library read back from them.
//
// HKLM "SOFTWARE\C-Map\CM93v3\Enum":  default value  the default chart set
//                                     "KeyPath"      ".\Engine\" (engine folder)
// HKLM "SOFTWARE\C-Map\CM93v3":       "IHOGeoDatabasesPath"  ".\DataBases\"
//                                     "Verifier"   ".\Engine\Logs\s57verifier"
//                                     "Converter"  ".\Engine\Logs\s57converter"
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

// Writes the values above; an empty default chart set keeps the one stored.
bool installEngineKeys(platform::RegistryStore& store, const std::string& defaultChartSet);
// The chart library the registry describes for a program folder (the
// program folder's "DataBases" when the value is missing or unusable).
ChartLibrary libraryFromRegistry(const platform::RegistryStore& store, const platform::ProgramFolder& folder);
// Real folder of the verifier and compiler logs ("" when not installed).
std::string importLogFolder(const platform::RegistryStore& store, const platform::ProgramFolder& folder);

}  // namespace chartengine
