/*
 * Builds two sets of cursor readouts, one in the panel and one floating over the chart, and keeps
 * both in step with a single model. Pointer moves over the canvas pass through an event filter to
 * the chart following; when the model signals a change, one closure copies its texts into the
 * labels and decides whether the floating set shows. Both unit buttons call the same program
 * handler, and their captions are read back from the model.
 */
#include "mainwindow/overlays/overlay_cursor_readouts.h"

#include "bridge/program/main_program.h"
#include "mainwindow/chart_canvas.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

#include <array>

namespace mainwindow {

namespace {

using R = bridge::CursorReadouts;

// Passes the pointer's moves over the chart to the chart following.
class PointerWatch final : public QObject {
public:
    PointerWatch(bridge::MainProgram& program, QObject* parent) : QObject(parent), program_(program) {}

protected:
    // Only listens: the base class's result is passed on, so the canvas still gets the move for
    // its own handling.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            program_.following().cursorMoved(static_cast<QMouseEvent*>(event)->position());
        return QObject::eventFilter(watched, event);
    }

private:
    bridge::MainProgram& program_;
};

}  // namespace

void addCursorReadouts(ChartCanvas& canvas, QBoxLayout* panel, bridge::MainProgram& program)
{
    bridge::CursorReadouts& model = program.following().readouts();
    // Without tracking, Qt reports moves only while a mouse button is held, and the readouts would
    // stand still as the pointer glides over the chart.
    canvas.setMouseTracking(true);
    canvas.installEventFilter(new PointerWatch(program, &canvas));

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("CursPanel"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(2, 2, 2, 2);
    // Indexed by field and null at first, so the refresh below can run over all the fields and
    // skip one that has no label.
    std::array<QLabel*, R::FieldCount> labels{};
    auto label = [&](R::Field f, int row, int column) {
        auto* l = new QLabel(box);
        l->setObjectName(QString::fromLatin1(R::name(f)));
        grid->addWidget(l, row, column);
        labels[std::size_t(f)] = l;
    };
    auto* caption = new QLabel(QStringLiteral("Cursor"), box);
    caption->setObjectName(QStringLiteral("txCursor"));
    grid->addWidget(caption, 0, 0);
    label(R::CursLat, 0, 1);
    label(R::CursLon, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("EBL"), box), 2, 0);
    label(R::CursEbl, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("VRM"), box), 3, 0);
    label(R::CursVrm, 3, 1);
    auto* unit = new QToolButton(box);
    unit->setObjectName(QStringLiteral("btnBearNm"));
    unit->setText(model.unitCaption());
    grid->addWidget(unit, 3, 2);
    // The ETA at the cursor, a small panel of its own within the cursor panel.
    auto* etaPanel = new QWidget(box);
    etaPanel->setObjectName(QStringLiteral("EtaPanel"));
    auto* etaRow = new QHBoxLayout(etaPanel);
    etaRow->setContentsMargins(0, 0, 0, 0);
    etaRow->addWidget(new QLabel(QStringLiteral("ETA"), etaPanel));
    auto* eta = new QLabel(etaPanel);
    eta->setObjectName(QString::fromLatin1(R::name(R::EtaEta)));
    etaRow->addWidget(eta, 1);
    labels[std::size_t(R::EtaEta)] = eta;
    grid->addWidget(etaPanel, 4, 0, 1, 2);
    if (panel) panel->addWidget(box);
    model.etaPanelVisible = true;
    // The unit button switches the distance between NM and metres.
    QObject::connect(unit, &QToolButton::clicked, box, [&program] { program.panelButtons().btnBearNmClick(); });

    // The second set over the chart while the main panel is hidden.
    auto* onChart = new QWidget(&canvas);
    onChart->setObjectName(QStringLiteral("SlavePanel"));
    auto* row = new QHBoxLayout(onChart);
    row->setContentsMargins(4, 2, 4, 2);
    auto* caption2 = new QLabel(QStringLiteral("Cursor"), onChart);
    caption2->setObjectName(QStringLiteral("txCursor2"));
    row->addWidget(caption2);
    for (R::Field f : {R::CursLat2, R::CursLon2, R::CursEbl2, R::CursVrm2}) {
        auto* l = new QLabel(onChart);
        l->setObjectName(QString::fromLatin1(R::name(f)));
        row->addWidget(l);
        labels[std::size_t(f)] = l;
    }
    auto* unit2 = new QToolButton(onChart);
    unit2->setObjectName(QStringLiteral("btnBearNm2"));
    unit2->setText(model.unitCaption());
    row->addWidget(unit2);
    QObject::connect(unit2, &QToolButton::clicked, onChart, [&program] { program.panelButtons().btnBearNmClick(); });
    onChart->setAutoFillBackground(true);
    onChart->hide();

    QPointer<QWidget> shown(box);
    // The labels and buttons are captured as plain pointers, so the check of `shown` has to come
    // before any of them is used.
    auto show = [labels, unit, unit2, shown, onChart, &model, &canvas] {
        if (!shown) return;
        for (int i = 0; i < R::FieldCount; ++i)
            if (QLabel* l = labels[std::size_t(i)]) l->setText(model.text(R::Field(i)));
        // Sets the caption only when it differs, which spares the button a needless update at each
        // pointer move.
        if (unit->text() != model.unitCaption()) unit->setText(model.unitCaption());
        if (unit2->text() != model.unitCaption()) unit2->setText(model.unitCaption());
        // West longitudes sit 7 px further right.
        labels[R::CursLon]->setContentsMargins(model.lonShifted() ? 7 : 0, 0, 0, 0);
        // isVisibleTo asks whether the panel would show if its window did, so a window not yet
        // shown does not count as a hidden panel. The second test holds the floating set back
        // until the window is really visible.
        model.mainPanelHidden = !shown->isVisibleTo(shown->window()) && shown->window()->isVisible();
        onChart->setVisible(model.mainPanelHidden);
        if (model.mainPanelHidden) {
            // After the texts are set, because their length decides the width. The strip stands 4
            // pixels from the left and bottom edges: 24 high on a canvas of 600, its top is at
            // 572.
            onChart->adjustSize();
            onChart->move(4, canvas.height() - onChart->height() - 4);
            onChart->raise();
        }
    };
    // The closure is not run here, so the labels stay empty and the floating set hidden until the
    // first change. With `box` as the context, the connection ends when the panel is destroyed.
    QObject::connect(&model, &bridge::CursorReadouts::changed, box, show);
}

}  // namespace mainwindow
