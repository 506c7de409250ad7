#include "mainwindow/outside_widgets.h"

#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>

namespace mainwindow {

bridge::BoxAnswer WidgetMessageBoxes::show(const bridge::BoxRequest& r)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.icon) {
    case bridge::BoxIcon::Information: icon = QMessageBox::Information; break;
    case bridge::BoxIcon::Warning: icon = QMessageBox::Warning; break;
    case bridge::BoxIcon::Error:
    case bridge::BoxIcon::Stop: icon = QMessageBox::Critical; break;
    case bridge::BoxIcon::Question: icon = QMessageBox::Question; break;
    case bridge::BoxIcon::None: break;
    }
    QMessageBox box(icon, r.caption, r.text, r.question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    const int answer = box.exec();
    if (!r.question) return bridge::BoxAnswer::Ok;
    return answer == QMessageBox::Yes ? bridge::BoxAnswer::Yes : bridge::BoxAnswer::No;
}

QString WidgetFileDialogs::openFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
}

QString WidgetFileDialogs::saveFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
}

QPoint CursorPointer::position() const { return QCursor::pos(); }
void CursorPointer::moveTo(QPoint screen) { QCursor::setPos(screen); }

}  // namespace mainwindow
