// The real outside effects that need widgets: message and question boxes
// (topmost, no owner window; the answer is returned, ticks stay guarded by
// the scheduler while the box runs its own loop), file dialogs and the
// pointer.
#pragma once

#include "bridge/program/outside_effects.h"

#include <QString>

#include <map>

class QMessageBox;

namespace mainwindow {

class WidgetMessageBoxes final : public bridge::IMessageBoxes {
public:
    bridge::BoxAnswer show(const bridge::BoxRequest& box) override;
    void close(const QString& key) override;

private:
    std::map<QString, QMessageBox*> open_;  // keyed boxes now shown
};

class WidgetFileDialogs final : public bridge::IFileDialogs {
public:
    QString openFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& folder, const QString& filter) override;
};

class CursorPointer final : public bridge::IPointer {
public:
    QPoint position() const override;
    void moveTo(QPoint screen) override;
};

}  // namespace mainwindow
