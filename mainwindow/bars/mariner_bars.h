// The mariner's symbol bar ("SymbBar") with its selection bar
// ("SymbSelection") and the line bar ("LineBar") over the top left of the
// chart, bound to bridge::MarinerTools: every button calls the tools'
// handler of the same name and the bars then show what the tools hold
// (which bar is open, the symbol and line tool, the colours, the mouse
// operation under way).  The chart mouse, the keys and the "Mariner
// Objects" dialog change the same tools; `sync()` brings the bars up to
// date after them.
#pragma once

#include "bridge/editing/mariner_tools.h"
#include "mainwindow/overlays/object_overlay.h"

#include <QObject>

#include <array>
#include <functional>

class QAbstractButton;
class QFrame;
class QToolButton;
class QWidget;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class MainWindow;

// The image shown on symbol button `tag` (0..16): the kept image number, or
// the tag itself while no button was ever customised (all kept numbers 0).
int SymbolButtonImage(const core::SetupRec& setup, int tag);

class MarinerBars final : public QObject {
    Q_OBJECT
public:
    // The bars are children of `area` (the chart's panel), at its top left.
    MarinerBars(bridge::MarinerTools& tools, core::SetupRec& setup, QWidget* area);
    ~MarinerBars() override;

    QFrame* symbolBar() const { return symbolBar_; }
    QFrame* selectionBar() const { return selectionBar_; }
    QFrame* lineBar() const { return lineBar_; }
    // A button of the bars by its name ("btnSyOk", "SyBtn9", "SymbToolBtn40").
    QAbstractButton* button(const QString& name) const;

    // The bars follow the tools: shown or hidden, buttons down or up, the
    // images of the symbol buttons.
    void sync();
    // The "Mariner Objects" dialog: showing it presses the tool bar's
    // SymbolBtn, so the mariner objects are drawn.
    void watchSymbolDialog(QWidget* dialog);
    // The dialog hid (the data-copy choices follow what is drawn).
    std::function<void()> symbolDialogHidden;

    // How the symbol images are drawn (colours of the scheme, size).
    std::function<ObjectPaintStyle()> iconStyle;
    // The point list editor ("ListDlg") shown beside the line bar or hidden.
    std::function<void(bool shown, QPoint topLeft)> showPointList;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A button changed the tools (the chart may need drawing again).
    void toolsChanged();

private:
    void buildSymbolBar();
    void buildSelectionBar();
    void buildLineBar();
    QToolButton* addButton(QWidget* bar, const char* name, const QString& text, bool checkable);
    void run(const std::function<void()>& handler);
    void placeBars();
    void redrawIcons();
    int iconKeyNow() const;

    bridge::MarinerTools& tools_;
    core::SetupRec& setup_;
    QWidget* area_;
    QFrame* symbolBar_ = nullptr;
    QFrame* selectionBar_ = nullptr;
    QFrame* lineBar_ = nullptr;
    std::array<QToolButton*, 17> symbolButtons_{};  // SyBtn1..SyBtn17
    std::array<QToolButton*, 50> imageButtons_{};   // SymbToolBtn0..49
    std::array<QToolButton*, 6> symbolColours_{};
    std::array<QToolButton*, 6> lineColours_{};
    std::array<QToolButton*, 7> lineTools_{};  // by `line_tool` 0..6
    int iconKey_ = -1;                         // colour and images the icons were drawn for
    bool pointListWasShown_ = false;
    std::array<int, 24> lastState_{};
    QWidget* symbolDialog_ = nullptr;
};

// The bars bound to the running program, and the "Mariner Objects" dialog
// registered as "SymbDlg" (the tool bar's SymbolBtn shows it).
MarinerBars* bindMarinerBars(MainWindow& window, bridge::MainProgram& program);

}  // namespace mainwindow
