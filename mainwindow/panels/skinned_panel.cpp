/*
 * Paints a frameless panel from its skin image and turns show, hide, key and mouse events into
 * signals. A left press records the grab point, moves only announce where the panel would land,
 * and the release performs the real move. The mouse handlers therefore share `dragStart_` and
 * `dragging_`, and do nothing for a drag that no left press began.
 */
#include "mainwindow/panels/skinned_panel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "mainwindow/panels/skin_pack.h"

namespace panels {

SkinnedPanel::SkinnedPanel(const QString& packFile, const std::string& maskEntry, QSize size, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), packFile_(packFile)
{
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    shaped_ = LoadSkinRegion(this, packFile_, maskEntry);
}

bool SkinnedPanel::loadSkin(const std::string& entry)
{
    QImage img;
    if (LoadSkinImage(&img, packFile_, entry) != SkinOk) return false;
    skin_ = std::move(img);
    update();
    return true;
}

void SkinnedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Plain grey stands in until `loadSkin` has succeeded once; a skin of another size is
    // stretched to the panel.
    if (skin_.isNull())
        p.fillRect(rect(), QColor(120, 124, 130));
    else
        p.drawImage(rect(), skin_);
}

void SkinnedPanel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    emit shown();
}

void SkinnedPanel::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    emit hidden();
}

void SkinnedPanel::closeEvent(QCloseEvent* e)
{
    // Closing only hides: the panel lives as long as the program.
    e->accept();
}

void SkinnedPanel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    dragStart_ = e->position().toPoint();
    dragging_ = true;
}

void SkinnedPanel::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_) return;
    // The panel stays put during the drag, so the local offset is the whole displacement: pressed
    // at (10,10), now at (30,15), the outline shifts by (20,5).
    const QPoint d = e->position().toPoint() - dragStart_;
    emit dragOutline(geometry().translated(d).marginsRemoved(outlineMargins_));
}

void SkinnedPanel::mouseReleaseEvent(QMouseEvent* e)
{
    // Releasing another button leaves the drag running.
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    move(pos() + (e->position().toPoint() - dragStart_));
    emit moved();
}

void SkinnedPanel::keyPressEvent(QKeyEvent* e) { emit keyForMainWindow(e->key(), e->modifiers()); }

}  // namespace panels
