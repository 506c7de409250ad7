// skinpack: writes a skin pack ("osv2.dat") for the skinned panels.
//
//   skinpack -o FILE                      the program's own skins
//   skinpack -o FILE NAME=PICTURE ...     entries from picture files (any
//                                         format Qt reads; stored as BMP)
//   skinpack --list FILE NAME...          prints the size of each entry
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mainwindow/panels/skin_art.h"
#include "mainwindow/panels/skin_pack.h"

namespace {

// Returns the exit code for a bad command line, so main can end with it directly.
int usage()
{
    std::fprintf(stderr,
                 "usage: skinpack -o FILE [NAME=PICTURE ...]\n"
                 "       skinpack --list FILE NAME...\n");
    return 2;
}

}  // namespace

// Exit code 0 means all went well, 1 a missing entry, an unreadable picture or a failed write, 2 a
// bad command line.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("--list")) {
        // A missing entry is reported and counted but does not end the loop, so every name gets
        // its line before the exit code tells whether any was absent.
        int missing = 0;
        for (int i = 2; i < args.size(); ++i) {
            QByteArray data;
            const int r = panels::ReadSkinPackEntry(args[1], args[i].toStdString(), data);
            if (r == panels::SkinOk)
                std::printf("%s %lld\n", qPrintable(args[i]), static_cast<long long>(data.size()));
            else {
                std::printf("%s missing (%d)\n", qPrintable(args[i]), r);
                ++missing;
            }
        }
        return missing == 0 ? 0 : 1;
    }
    if (args.size() < 2 || args[0] != QLatin1String("-o")) return usage();

    std::vector<std::pair<std::string, QByteArray>> entries;
    // With -o FILE alone the pack gets the built-in pictures; as soon as NAME=PICTURE arguments
    // follow, only those go in.
    if (args.size() == 2) {
        for (const auto& [name, picture] : panels::DefaultSkinPictures())
            entries.emplace_back(name, panels::BmpBytes(picture));
    }
    for (int i = 2; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        // Splits at the first '=', so "a=b=c.png" is entry a from the file b=c.png. No '=' gives
        // -1 and an empty name gives 0; both are refused.
        if (eq <= 0) return usage();
        const QString name = args[i].left(eq);
        const QImage picture(args[i].mid(eq + 1));
        // QImage reports a failed load as a null image. Leaving here comes before WriteSkinPack,
        // so one unreadable picture means that no pack is written.
        if (picture.isNull()) {
            std::fprintf(stderr, "skinpack: cannot read %s\n", qPrintable(args[i].mid(eq + 1)));
            return 1;
        }
        entries.emplace_back(name.toStdString(), panels::BmpBytes(picture));
    }
    QString error;
    if (!panels::WriteSkinPack(args[1], entries, &error)) {
        std::fprintf(stderr, "skinpack: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("skinpack: %zu entries written to %s\n", entries.size(), qPrintable(args[1]));
    return 0;
}
