/*
 * Shows a dialog and waits for its answer in a local event loop, while the rest of the program
 * keeps its input.
 */
#include "manualupdates/forms/box_wait.h"

#include <QEventLoop>
#include <QPointer>

#include <utility>
#include <vector>

namespace manualupdates {

int waitForBox(QDialog& box, std::initializer_list<QWidget*> disabled, QDialog* over)
{
    // The loop lets other code run, so a control may be deleted meanwhile; the QPointer then turns
    // null and the control is skipped when the earlier states are put back.
    std::vector<std::pair<QPointer<QWidget>, bool>> kept;
    for (QWidget* w : disabled) {
        kept.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    int result = QDialog::Rejected;
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, [&](int r) {
        result = r;
        loop.quit();
    });
    QObject::connect(&box, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (over) QObject::connect(over, &QDialog::finished, &loop, &QEventLoop::quit);
    box.setWindowModality(Qt::NonModal);
    box.show();
    box.raise();
    // A box laid inside its form takes the keys there (Enter, Escape).
    if (box.isWindow())
        box.activateWindow();
    else
        box.setFocus(Qt::OtherFocusReason);
    loop.exec();
    for (auto& [w, enabled] : kept)
        if (w) w->setEnabled(enabled);
    return result;
}

}  // namespace manualupdates
