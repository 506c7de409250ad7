/*
 * Exercises the report viewer from loading a text file to saving, archiving and printing it.
 * writeReport produces a log with a fixed header and a chosen number of body lines, and the viewer
 * reaches the outside through the callbacks of its host: file choice, archiving, error box and
 * printer. The tests count those calls, then read back the saved copy and the printed PDF.
 */
#include "mainwindow/dialogs/report_viewer.h"

#include "support/dialog_test_support.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using dialogs::ReportViewer;
using dialogs::ReportViewerHost;

namespace {

// The header is 8 lines: the title, a blank line, the column heads and five numbered lines. One
// position line follows the body, so bodyLines of 130 gives 131. The file is closed when f goes
// out of scope, before the caller opens it.
QString writeReport(const QTemporaryDir& dir, int bodyLines)
{
    QString text = QStringLiteral("ENC 12 hr.log NORDKAPP  mmsi:257000123  Saturday, December 12, 2026\n\n");
    text += QStringLiteral("time  Agency  Cell     ENC ed. date       upd  date\n");
    for (int i = 0; i < 5; ++i) text += QStringLiteral("header %1\n").arg(i);
    for (int i = 0; i < bodyLines; ++i)
        text += QStringLiteral("%1:00    550  US5WA22M  X   4  3/15/2019   2  1/9/2020\n")
                    .arg(i % 24, 2, 10, QLatin1Char('0'));
    const QString path = dir.filePath(QStringLiteral("ENCused.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toLatin1());
    f.write(
        QByteArray("59\xB0"
                   "01.954'N\n",
                   12));
    return path;
}

TEST(ReportViewer, ShowsSavesAndArchivesTheEncLog)
{
    dialogs_test::ensureApplication();
    QTemporaryDir dir;
    const QString path = writeReport(dir, 30);
    int archived = 0;
    QString saveAs = dir.filePath(QStringLiteral("copy.txt"));
    ReportViewerHost host;
    host.chooseSaveFile = [&](const QString& p) -> std::optional<QString> {
        EXPECT_EQ(p, path);
        return saveAs;
    };
    host.archiveEncLog = [&] { ++archived; };
    ReportViewer viewer(host);
    viewer.showReport(path, false, true);
    EXPECT_EQ(viewer.windowTitle(), path);
    EXPECT_TRUE(viewer.memo().isReadOnly());
    EXPECT_EQ(viewer.size(), QSize(550, 400));
    EXPECT_TRUE(viewer.memo().toPlainText().contains(QStringLiteral("59\u00B001.954'N")));
    dialogs_test::grabToPng(viewer, QStringLiteral("report_viewer"));
    viewer.saveButton().click();
    // After the save the viewer goes on with the new path, and archiving has run once because the
    // report was shown as an ENC log.
    EXPECT_EQ(viewer.reportPath(), saveAs);
    EXPECT_EQ(archived, 1);
    QFile saved(saveAs);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        saved.readAll().contains(QByteArray("59\xB0"
                                            "01.954'N")));  // kept in Windows-1252
    viewer.cancelButton().click();
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_FALSE(viewer.encLogShown());
    // The route listing is editable and wider; no archive after its save.
    viewer.showReport(path, true, false);
    EXPECT_FALSE(viewer.memo().isReadOnly());
    EXPECT_EQ(viewer.size(), QSize(755, 400));
    host.chooseSaveFile = nullptr;
    viewer.saveButton().click();
    EXPECT_EQ(archived, 1);
}

TEST(ReportViewer, PrintsPagesWithTheHeaderOnEachAndBoxesWithoutAPrinter)
{
    dialogs_test::ensureApplication();
    QTemporaryDir dir;
    const QString path = writeReport(dir, 130);  // 8 header lines, 131 body lines: three pages
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    std::vector<QString> boxes;
    int archived = 0;
    ReportViewerHost host;
    host.errorBox = [&](const QString& t) { boxes.push_back(t); };
    host.archiveEncLog = [&] { ++archived; };
    // With no printer the viewer must raise one error box and leave the log unarchived.
    host.defaultPrinter = [] { return std::unique_ptr<QPrinter>(); };
    {
        ReportViewer viewer(host);
        viewer.showReport(path, false, true);
        viewer.printButton().click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(archived, 0);
    }
    host.defaultPrinter = [&] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return p;
    };
    ReportViewer viewer(host);
    viewer.showReport(path, false, true);
    viewer.printButton().click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(archived, 1);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // A page holds 60 body lines below the repeated header, so 131 lines split into 60, 60 and 11.
    EXPECT_TRUE(bytes.contains("/Count 3")) << "three pages";

    QPrinter again(QPrinter::HighResolution);
    again.setOutputFormat(QPrinter::PdfFormat);
    again.setOutputFileName(dir.filePath(QStringLiteral("again.pdf")));
    int pages = 0;
    QStringList lines;
    // The 8 header lines plus 60 body lines exactly fill one page; the line added below starts a
    // second.
    for (int i = 0; i < 8 + 60; ++i) lines << QStringLiteral("line %1").arg(i);
    ASSERT_TRUE(ReportViewer::printLines(again, lines, &pages));
    EXPECT_EQ(pages, 1);
    lines << QStringLiteral("one more");
    ASSERT_TRUE(ReportViewer::printLines(again, lines, &pages));
    // The count is set afresh by each call: adding to the earlier 1 would give 3.
    EXPECT_EQ(pages, 2);
}

}  // namespace
