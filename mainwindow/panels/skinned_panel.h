// The common part of the skinned panels: a borderless, stay-on-top window
// whose background is a skin picture from the skin pack and whose shape is
// cut from a mask picture.  Dragging the skin moves the panel (the main
// window draws the outline it is given meanwhile); keys the panel does not
// use go on to the main window.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <string>

namespace panels {

class SkinnedPanel : public QWidget {
    Q_OBJECT
public:
    SkinnedPanel(const QString& packFile, const std::string& maskEntry, QSize size, QWidget* parent = nullptr);

    // Loads the skin picture of an entry; false keeps the previous picture.
    bool loadSkin(const std::string& entry);
    const QImage& skin() const { return skin_; }
    // The window shape was cut from the mask.
    bool shaped() const { return shaped_; }
    const QString& packFile() const { return packFile_; }

signals:
    void shown();
    void hidden();
    void keyForMainWindow(int key, Qt::KeyboardModifiers modifiers);
    // While dragging: the outline at the place the panel would go.
    void dragOutline(const QRect& outline);
    // After a drag: the panel moved (the main window repaints its chart).
    void moved();

protected:
    // Offsets of the drag outline from the panel's frame.
    void setDragOutlineMargins(const QMargins& m) { outlineMargins_ = m; }
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString packFile_;
    QImage skin_;
    bool shaped_ = false;
    QPoint dragStart_;
    bool dragging_ = false;
    QMargins outlineMargins_;
};

}  // namespace panels
