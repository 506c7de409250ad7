/*
 * Writes the engine's registry values under the local machine root and reads them back as a chart
 * library and a log folder. Installing sets the engine's own values first, then the presentation
 * and page keys of two topics, and a failed write skips the writes after it. The readers turn the
 * stored program-relative paths into real folders through the program folder, so the value names
 * written and read here have to stay in step.
 */
#include "chartengine/engine_install.h"

#include "chartengine/chart_database.h"

namespace chartengine {

namespace {

using Root = platform::RegistryStore::Root;

// The folder part of a Windows path: everything up to the last backslash.
std::string folderOf(const std::string& path)
{
    // The separator stays in the result, so ".\Engine\Logs\s57verifier" gives ".\Engine\Logs\",
    // while a bare name gives an empty string.
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool installEngineKeys(platform::RegistryStore& store, const std::string& defaultChartSet)
{
    bool ok = store.createKey(Root::LocalMachine, kEnumKey);
    // An empty name is written only when no default value exists yet, so installing again without
    // a name leaves the stored chart set alone.
    if (!defaultChartSet.empty() || !store.readString(Root::LocalMachine, kEnumKey, ""))
        ok = ok && store.writeString(Root::LocalMachine, kEnumKey, "", defaultChartSet);
    ok = ok && store.writeString(Root::LocalMachine, kEnumKey, "KeyPath", ".\\Engine\\");
    ok = ok && store.writeString(Root::LocalMachine, kEngineKey, "IHOGeoDatabasesPath", ".\\DataBases\\");
    ok = ok && store.writeString(Root::LocalMachine, kEngineKey, "Verifier", ".\\Engine\\Logs\\s57verifier");
    ok = ok && store.writeString(Root::LocalMachine, kEngineKey, "Converter", ".\\Engine\\Logs\\s57converter");
    ok = ok && installTopicKeys(store, kStandardTopicText);
    ok = ok && installTopicKeys(store, ChartSetDatabase::s57Topic().guidText());
    return ok;
}

bool installTopicKeys(platform::RegistryStore& store, const std::string& topicText)
{
    const std::string topic = kTopicsKey + topicText;
    bool ok = true;
    for (const char* presentation : {"S52", "C-Map"}) {
        const std::string key = topic + "\\Pres\\" + presentation;
        ok = ok && store.createKey(Root::LocalMachine, key);
        ok = ok && store.writeString(Root::LocalMachine, key, "Version", kPresentationVersion);
        ok = ok && store.writeString(Root::LocalMachine, key, "Path", ".\\Engine\\Presentation\\");
        ok = ok && store.writeString(Root::LocalMachine, key, "Name", presentation);
    }
    ok = ok && store.writeString(Root::LocalMachine, topic + "\\Pages", "Path", ".\\Engine\\Pages\\");
    return ok;
}

ChartLibrary libraryFromRegistry(const platform::RegistryStore& store, const platform::ProgramFolder& folder)
{
    ChartLibrary lib = ChartLibrary::forProgramFolder(folder.root().toStdString());
    // A stored value wins even when it is empty.
    if (auto set = store.readString(Root::LocalMachine, kEnumKey, "")) lib.defaultChartSet = *set;
    if (auto path = store.readString(Root::LocalMachine, kEngineKey, "IHOGeoDatabasesPath"); path && !path->empty()) {
        // A path that does not resolve leaves the folder set by forProgramFolder in place.
        // Trailing slashes come off, but a lone "/" survives.
        if (auto real = folder.resolve(*path)) {
            lib.databasesFolder = real->toStdString();
            while (lib.databasesFolder.size() > 1 && lib.databasesFolder.back() == '/') lib.databasesFolder.pop_back();
        }
    }
    return lib;
}

std::string importLogFolder(const platform::RegistryStore& store, const platform::ProgramFolder& folder)
{
    const auto verifier = store.readString(Root::LocalMachine, kEngineKey, "Verifier");
    // A value without a folder part counts as not installed.
    if (!verifier || folderOf(*verifier).empty()) return {};
    const auto real = folder.resolve(folderOf(*verifier));
    return real ? real->toStdString() : std::string();
}

}  // namespace chartengine
