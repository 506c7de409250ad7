// A widget given its object name as it is made (the language file and the
// tests find the pages' controls by these names).
#pragma once

#include <QString>

namespace mainwindow {

template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace mainwindow
