/*
 * Shows a text file in an editor window, writes it back and prints it. showReport sets the path
 * and flags, load fills the editor from that path, and the Save and Print buttons then work on the
 * editor's current text rather than on the file. File dialog, printer, error box and archiving
 * come from the host's functions, each of which may be unset and is tested before use. encLog_
 * marks the report whose log is archived and lasts until the window hides.
 */
#include "mainwindow/dialogs/report_viewer.h"

#include "platform/atomic_file.h"
#include "platform/cp1252.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

namespace dialogs {

namespace {
constexpr int kHeaderLines = 8;
// The header rows count too, which leaves 68 - 8 = 60 rows for the body.
constexpr int kRowsPerPage = 68;  // rows 0..67
// In device units, so its size on paper depends on the resolution: 200 is a third of an inch at
// 600 dpi.
constexpr int kMargin = 200;
}  // namespace

std::unique_ptr<QPrinter> SystemDefaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

ReportViewer::ReportViewer(ReportViewerHost host, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(std::move(host))
{
    setWindowTitle(QStringLiteral("Text Edit"));
    memo_ = new QPlainTextEdit(this);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    memo_->setFont(mono);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    print_ = new QPushButton(QStringLiteral("Print"), this);
    cancel_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    // The three buttons share the width in thirds.
    for (QPushButton* b : {cancel_, save_, print_}) buttons->addWidget(b, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(memo_, 1);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::hide);
    connect(save_, &QPushButton::clicked, this, &ReportViewer::OKBtnClick);
    connect(print_, &QPushButton::clicked, this, &ReportViewer::PrintBtnClick);
}

void ReportViewer::load()
{
    setWindowTitle(path_);
    // Cleared before reading, so a file that cannot be read leaves an empty editor and not the
    // previous report.
    memo_->clear();
    if (const auto bytes = platform::readWholeFile(path_)) {
        // The view points into bytes and is valid only inside this block. Zero bytes at the end of
        // the file are cut off before decoding; those in the middle stay.
        std::string_view text(*bytes);
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        memo_->setPlainText(platform::fromCp1252(text));
    }
}

// path_ must be set before load(), which reads it for both the title and the file.
void ReportViewer::showReport(const QString& path, bool editable, bool encLog)
{
    path_ = path;
    encLog_ = encLog;
    memo_->setReadOnly(!editable);
    resize(editable ? QSize(755, 400) : QSize(550, 400));
    load();
    show();
    raise();
}

void ReportViewer::OKBtnClick()
{
    if (host_.chooseSaveFile) {
        // The chosen name replaces path_, so the title and the next save follow it.
        if (const auto chosen = host_.chooseSaveFile(path_)) path_ = *chosen;
    }
    QString error;
    if (!platform::writeFileAtomically(path_, platform::toCp1252(memo_->toPlainText()), &error)) {
        if (host_.errorBox) host_.errorBox(QStringLiteral("%1: %2").arg(path_, error));
    }
    setWindowTitle(path_);
    if (encLog_ && host_.archiveEncLog) host_.archiveEncLog();
}

// Lines after the eighth are spread over pages with the header repeated on each. With 130 lines
// the body has 122, giving 60 + 60 + 2 on three pages. With eight lines or fewer the loop never
// runs and one page holds them all. On failure pages is left untouched.
bool ReportViewer::printLines(QPagedPaintDevice& device, const QStringList& lines, int* pages)
{
    QPainter painter;
    if (!painter.begin(&device)) return false;
    QFont font(QStringLiteral("Courier New"), 10, QFont::Bold);
    font.setStyleHint(QFont::TypeWriter);
    painter.setFont(font);
    // Measured for the device, not the screen, so the row height fits the printer's resolution.
    // drawText takes the baseline, which is why the ascent is added to each row's top.
    const QFontMetrics metrics(font, &device);
    const int lineHeight = std::max(1, metrics.height());
    const int header = std::min<int>(kHeaderLines, static_cast<int>(lines.size()));
    int count = 1;
    auto drawHeader = [&] {
        for (int i = 0; i < header; ++i)
            painter.drawText(kMargin, kMargin + i * lineHeight + metrics.ascent(), lines[i]);
    };
    drawHeader();
    int row = kHeaderLines;
    for (qsizetype i = kHeaderLines; i < lines.size(); ++i) {
        // Tested before drawing, so a page is only begun when a line needs it: 68 lines stay on
        // one page, 69 take two.
        if (row >= kRowsPerPage) {
            if (!device.newPage()) {
                painter.end();
                return false;
            }
            ++count;
            drawHeader();
            row = kHeaderLines;
        }
        painter.drawText(kMargin, kMargin + row * lineHeight + metrics.ascent(), lines[i]);
        ++row;
    }
    if (pages) *pages = count;
    return painter.end();
}

void ReportViewer::PrintBtnClick()
{
    std::unique_ptr<QPrinter> printer = host_.defaultPrinter ? host_.defaultPrinter() : nullptr;
    if (!printer) {
        if (host_.errorBox) host_.errorBox(QStringLiteral("No printer installed"));
        return;
    }
    // Splitting at newlines keeps empty lines, so they take up a row on paper as well.
    if (!printLines(*printer, memo_->toPlainText().split(QLatin1Char('\n')))) {
        if (host_.errorBox) host_.errorBox(QStringLiteral("Printing failed"));
        return;
    }
    // Reached only after a successful print, as both failures return earlier.
    if (encLog_ && host_.archiveEncLog) host_.archiveEncLog();
}

void ReportViewer::hideEvent(QHideEvent* event)
{
    // Cleared before the signal, so a receiver that asks encLogShown() gets false. showReport sets
    // it anew for the next report.
    encLog_ = false;
    emit hidden();
    QDialog::hideEvent(event);
}

}  // namespace dialogs
