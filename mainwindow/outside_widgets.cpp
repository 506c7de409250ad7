#include "mainwindow/outside_widgets.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QScreen>
#include <QFileDialog>
#include <QMessageBox>

namespace mainwindow {

namespace {

void placeButtonsUnderPointer(QMessageBox& box)
{
    const auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!buttons) return;
    const QPoint pointer = QCursor::pos();
    const QPoint centre = buttons->geometry().center();
    QPoint topLeft = pointer - centre;
    if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - box.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - box.height())));
    }
    box.move(topLeft);
}

// Places the box once it has its final size, as it shows.
class PlaceOnShow final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) placeButtonsUnderPointer(*box);
        return false;
    }
};

}  // namespace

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
    if (!r.key.isEmpty() && !r.question) {
        if (const auto it = open_.find(r.key); it != open_.end()) {
            it->second->setWindowTitle(r.caption);
            it->second->setText(r.text);
            return bridge::BoxAnswer::Ok;
        }
    }
    QMessageBox box(icon, r.caption, r.text, r.question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    struct Keyed {
        std::map<QString, QMessageBox*>& open;
        QString key;
        ~Keyed()
        {
            if (!key.isEmpty()) open.erase(key);
        }
    } keyed{open_, r.question ? QString() : r.key};
    if (!keyed.key.isEmpty()) open_[keyed.key] = &box;
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    // The pointer was moved to where the question's buttons go: the box is
    // placed with its buttons under it, inside the screen.
    PlaceOnShow placer;
    if (r.question) box.installEventFilter(&placer);
    const int answer = box.exec();
    if (!r.question) return bridge::BoxAnswer::Ok;
    return answer == QMessageBox::Yes ? bridge::BoxAnswer::Yes : bridge::BoxAnswer::No;
}

void WidgetMessageBoxes::close(const QString& key)
{
    if (const auto it = open_.find(key); it != open_.end()) it->second->done(QMessageBox::Ok);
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
