/*
 * Finds the mailbox library, loads it and looks up its four entry points one by one, so that a
 * library lacking some of them still binds. A failed search or load leaves nothing bound, since
 * the old binding is dropped.
 */
#include "sensors/mailbox_binding.h"

#include <QCoreApplication>

namespace sensors {

bool KeyboardMailbox::Bind(const QString& programFolder)
{
    const auto path = platform::OptionalLibrary::findInFolder(programFolder, QStringLiteral("kelvo.dll"));
    if (!path) {
        Unbind();
        return false;
    }
    return BindFile(*path);
}

bool KeyboardMailbox::BindNearProgram(const QString& programFolder)
{
    return Bind(programFolder) || Bind(QCoreApplication::applicationDirPath());
}

bool KeyboardMailbox::BindFile(const QString& absolutePath)
{
    Unbind();
    if (!library_.load(absolutePath)) return false;
    getStat_ = library_.function<IntFn>("_KELVOGetStat");
    getCmd_ = library_.function<IntFn>("_KELVOGetCmd");
    putString_ = library_.function<TextFn>("_KELVOPutString");
    putSPort_ = library_.function<IntArgFn>("_KELVOPutSPort");
    return true;
}

void KeyboardMailbox::Unbind()
{
    // Cleared together with the unload, after which they could point into code no longer mapped.
    getStat_ = nullptr;
    getCmd_ = nullptr;
    putString_ = nullptr;
    putSPort_ = nullptr;
    library_.unload();
}

}  // namespace sensors
