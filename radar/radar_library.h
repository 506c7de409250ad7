// The radar libraries of local mode (the radar library and its network
// companion), loaded by absolute path with dlopen.  Their entry points are
// looked up by the names of the other system, with and without the calling
// convention's decoration ("_InitRadarFunc@8", "InitRadarFunc").  Both may be
// one file.
//
// A missing library or entry point leaves local mode unavailable: load()
// says why and the program runs on.  A loaded library stays loaded for the
// life of the process (its threads may still call back), unless it offers
// "ExitRadarFunc", which shutdown() calls.
#pragma once

#include "platform/optional_library.h"
#include "radar/radar_types.h"

#include <QString>

#include <cstdint>
#include <string>

namespace radar {

class RadarLibrary {
public:
    using EventCallback = void (*)(std::int16_t type);
    using EchoCallback = void (*)(const RadarSpoke* spoke);

    // Loads both libraries (the same path twice is one library).  False,
    // with `error`, when a file or an entry point is missing.
    bool load(const QString& radarPath, const QString& halvanePath, std::string* error = nullptr);
    bool isLoaded() const { return loaded_; }

    std::int16_t initHalvane(const char* client, const unsigned char* block) const;
    std::int16_t initRadar(const char* sourceName, EventCallback callback) const;
    std::int16_t initRadarEcho(EchoCallback callback) const;
    std::int16_t getImoConnect(std::int16_t* state) const;
    std::int16_t putImoTxStby(int a, int b) const;
    std::int16_t getImoTxStby(std::int16_t* state) const;
    // Asks the library to end its threads when it can.
    void shutdown() const;

    // The first existing file of a library named as on the other system
    // ("RADAR.DLL") in a folder, then "libradarsim.so" there.
    static QString locate(const QString& folder, const QString& windowsName);

private:
    using InitHalvane = std::int16_t (*)(const char*, const unsigned char*);
    using InitRadar = std::int16_t (*)(const char*, EventCallback);
    using InitEcho = std::int16_t (*)(EchoCallback);
    using GetShort = std::int16_t (*)(std::int16_t*);
    using PutTx = std::int16_t (*)(int, int);
    using Exit = void (*)();

    platform::OptionalLibrary radar_;
    platform::OptionalLibrary halvane_;
    bool loaded_ = false;
    InitHalvane initHalvane_ = nullptr;
    InitRadar initRadar_ = nullptr;
    InitEcho initEcho_ = nullptr;
    GetShort getConnect_ = nullptr;
    PutTx putTx_ = nullptr;
    GetShort getTx_ = nullptr;
    Exit exit_ = nullptr;
};

}  // namespace radar
