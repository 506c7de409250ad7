/*
 * Filters the whole application's events to answer tool tip requests itself, so a widget's hint
 * text appears in one shared font and stays up for a fixed time.
 */
#include "mainwindow/hints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStringList>
#include <QToolTip>
#include <QWidget>

namespace mainwindow {

Hints::Hints(QObject* owner) : QObject(owner)
{
    QToolTip::setFont(hintFont());
    qApp->installEventFilter(this);
}

Hints::~Hints() { qApp->removeEventFilter(this); }

QFont Hints::hintFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Haettenschweiler"), QStringLiteral("DejaVu Sans Condensed"),
                   QStringLiteral("Liberation Sans Narrow")});
    f.setPointSize(14);
    return f;
}

bool Hints::eventFilter(QObject* watched, QEvent* event)
{
    // The widget check also makes the cast below valid, since an application filter sees events of
    // objects that are not widgets.
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A widget that shows hints of its own (an item view's rows) keeps them.
    if (widget->toolTip().isEmpty()) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), kHidePauseMs);
    // Ends the event here, otherwise the widget would show its tip again with Qt's own duration.
    return true;
}

}  // namespace mainwindow
