/*
 * Chooses the form font by asking Qt's font database for the narrow face, and builds a condensed
 * substitute when it is not installed.
 */
#include "platform/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace platform {

QFont narrowFormFont(int fallbackPixelSize)
{
    if (QFontDatabase::hasFamily(QStringLiteral("Haettenschweiler"))) {
        QFont f(QStringLiteral("Haettenschweiler"));
        f.setPixelSize(20);
        return f;
    }
    QFont f;
    // Families are tried in this order; the stretch below also asks the last, normally wide one
    // for a condensed form.
    f.setFamilies(QStringList{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                              QStringLiteral("DejaVu Sans")});
    f.setStretch(QFont::Condensed);
    f.setPixelSize(fallbackPixelSize);
    return f;
}

}  // namespace platform
