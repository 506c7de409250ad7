// The main program's binding of the keyboard mailbox library, loaded at run
// time by absolute path from the program folder.  Without the library (or
// without an entry point) the calls do nothing and read 0: the bridge
// keyboard is then absent, silently.
#pragma once

#include <QString>

#include <string>

#include "platform/optional_library.h"

namespace sensors {

class KeyboardMailbox {
public:
    using IntFn = int (*)();
    using IntArgFn = int (*)(int);
    using TextFn = int (*)(const char*);

    // Looks for the library ("kelvo.dll": kelvo.so or libkelvo.so) in the
    // folder and binds "_KELVOGetStat", "_KELVOGetCmd" and "_KELVOPutString"
    // (and the port request pair used by the setup program).  False when the
    // library is not there.
    bool Bind(const QString& programFolder);
    // The program folder first, then the folder of the running program
    // (where the build and the installation put the library).
    bool BindNearProgram(const QString& programFolder);
    // Binds a library file given by its absolute path.
    bool BindFile(const QString& absolutePath);
    void Unbind();

    bool loaded() const { return library_.isLoaded(); }
    // All three entries of the main program are there.
    bool complete() const { return getStat_ && getCmd_ && putString_; }

    // 0 relay closed (or no library), 1 relay without keyboard, 2 keyboard.
    int GetStat() const { return getStat_ ? getStat_() : 0; }
    // Next command word, 0 none.
    int GetCmd() const { return getCmd_ ? getCmd_() : 0; }
    // A text for the keyboard.
    void PutString(const std::string& text) const
    {
        if (putString_) putString_(text.c_str());
    }
    // Asks a running relay to open a COM port.
    void PutSPort(int port) const
    {
        if (putSPort_) putSPort_(port);
    }

private:
    platform::OptionalLibrary library_;
    IntFn getStat_ = nullptr;
    IntFn getCmd_ = nullptr;
    TextFn putString_ = nullptr;
    IntArgFn putSPort_ = nullptr;
};

}  // namespace sensors
