/*
 * Binds the radar entry points at run time and guards the calls to them. load() opens the files,
 * resolves the functions and sets the loaded flag last; without that flag the wrappers return -1
 * and shutdown() does nothing, so no unresolved pointer is called.
 */
#include "radar/radar_library.h"

#include <QDir>
#include <QFileInfo>

namespace radar {

namespace {

// Tries the decorated name first, then the plain one. argBytes is the size of the arguments in the
// decoration: 8 gives "_InitRadarFunc@8".
void* lookUp(const platform::OptionalLibrary& lib, const std::string& plain, int argBytes)
{
    if (!lib.isLoaded()) return nullptr;
    if (void* p = lib.symbol("_" + plain + "@" + std::to_string(argBytes))) return p;
    return lib.symbol(plain);
}

}  // namespace

bool RadarLibrary::load(const QString& radarPath, const QString& halvanePath, std::string* error)
{
    // A failed reload leaves local mode unavailable, even if an earlier load succeeded.
    loaded_ = false;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!radar_.load(radarPath)) return fail("radar library " + radarPath.toStdString() + ": " + radar_.lastError());
    // Absolute paths are compared, so a relative and a full spelling of one file count as one
    // library; links are not resolved.
    const bool separate = QFileInfo(halvanePath).absoluteFilePath() != QFileInfo(radarPath).absoluteFilePath();
    if (separate && !halvane_.load(halvanePath)) {
        return fail("radar network library " + halvanePath.toStdString() + ": " + halvane_.lastError());
    }
    // Only InitHalvaneFunc is taken from the network library; the other Halvane names are looked
    // up in the radar library.
    const platform::OptionalLibrary& net = separate ? halvane_ : radar_;
    initHalvane_ = reinterpret_cast<InitHalvane>(lookUp(net, "InitHalvaneFunc", 8));
    initRadar_ = reinterpret_cast<InitRadar>(lookUp(radar_, "InitRadarFunc", 8));
    initEcho_ = reinterpret_cast<InitEcho>(lookUp(radar_, "InitRadarEchoFunc", 4));
    getConnect_ = reinterpret_cast<GetShort>(lookUp(radar_, "HalvaneGetImoConnect", 4));
    putTx_ = reinterpret_cast<PutTx>(lookUp(radar_, "HalvanePutImoTxStby", 8));
    getTx_ = reinterpret_cast<GetShort>(lookUp(radar_, "HalvaneGetImoTxStby", 4));
    exit_ = reinterpret_cast<Exit>(lookUp(radar_, "ExitRadarFunc", 0));
    // exit_ is not checked: a library without ExitRadarFunc still loads, and shutdown() skips the
    // call.
    if (!initHalvane_ || !initRadar_ || !initEcho_ || !getConnect_ || !putTx_ || !getTx_) {
        return fail("radar library " + radarPath.toStdString() + ": an entry point is missing");
    }
    loaded_ = true;
    return true;
}

std::int16_t RadarLibrary::initHalvane(const char* client, const unsigned char* block) const
{
    return loaded_ ? initHalvane_(client, block) : -1;
}
std::int16_t RadarLibrary::initRadar(const char* sourceName, EventCallback callback) const
{
    return loaded_ ? initRadar_(sourceName, callback) : -1;
}
std::int16_t RadarLibrary::initRadarEcho(EchoCallback callback) const { return loaded_ ? initEcho_(callback) : -1; }
std::int16_t RadarLibrary::getImoConnect(std::int16_t* state) const { return loaded_ ? getConnect_(state) : -1; }
std::int16_t RadarLibrary::putImoTxStby(int a, int b) const { return loaded_ ? putTx_(a, b) : -1; }
std::int16_t RadarLibrary::getImoTxStby(std::int16_t* state) const { return loaded_ ? getTx_(state) : -1; }

void RadarLibrary::shutdown() const
{
    if (loaded_ && exit_) exit_();
}

QString RadarLibrary::locate(const QString& folder, const QString& windowsName)
{
    // The simulator library is tried only when the named one is not found; an empty string means
    // neither is there.
    if (const auto found = platform::OptionalLibrary::findInFolder(folder, windowsName)) return *found;
    const QString sim = QDir(folder).absoluteFilePath("libradarsim.so");
    return QFileInfo::exists(sim) ? sim : QString();
}

}  // namespace radar
