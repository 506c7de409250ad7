/*
 * Gives widget tests one process-wide QApplication, which is never deleted, and saves pictures of
 * widgets as PNG files.
 */
#include "dialog_test_support.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace dialogs_test {

void ensureApplication()
{
    if (QApplication::instance()) return;
    // QApplication keeps references to argc and argv, so both must outlive this function.
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString grabToPng(QWidget& widget, const QString& name)
{
    const QString dir = QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/dialogs_png");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

}  // namespace dialogs_test
