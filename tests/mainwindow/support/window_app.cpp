/*
 * Creates the process's one QApplication on the first call and pumps its event queue.
 */
#include "mainwindow/support/window_app.h"

#include <QApplication>

#include <cstring>

namespace mainwindow_test {

bool makeApplication(const char* programName)
{
    if (QApplication::instance()) return true;
    // QApplication refers to argc and argv for its whole life, hence static; the zeroed buffer
    // keeps a name cut at 63 characters terminated.
    static int argc = 1;
    static char name[64];
    std::strncpy(name, programName, sizeof name - 1);
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

void settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}

}  // namespace mainwindow_test
