// Every text the navigator reads, by day, dusk and night: the main window
// with its bars and panels and each form opened, grabbed in each scheme, and
// each text element (found by its name) measured on the pixels against its
// own background, as the contrast ratio of the eye's luminance.  A text is
// taken away and the element grabbed again: the pixels that change are the
// text's strokes, the pixels under them without the text its background.
// A table of the elements and their ratios in the three schemes is printed.
// Needed: 4.5:1, 3:1 for large text (18 px and more) and for a control
// that is switched off (dimmer, still legible); and by night nothing of the
// window shines brighter than by dusk, text or background, except the alarms
// themselves.  The alarm box is measured in both phases of its blink.
//
// The texts drawn over the chart (the route's course and speed labels and
// wheel-over time, names, target labels, the tools' texts) are measured on
// the chart's picture as the window shows it: grabbed once with the texts
// and once with their glyphs left out, each text's strokes against what
// lies right under them, by day, dusk and night; by dusk and night each
// text is lighter than its backing (no light patch glares on the dark
// chart).
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/support/picture_contrast.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>

#include <array>
#include <cstdio>
#include <map>
#include <set>

namespace watch_test {
namespace {

using mainwindow_test::PlainText;

// One text as measured: its strokes against the background under them.
struct Sample {
    double ratio = 0;
    double textLuminance = 0;
    double backLuminance = 0;
    double needed = 4.5;
};

QImage rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The text drawn where `with` and `without` differ: the pixel that stands
// out most from the same pixel without the text (an anti-aliased stroke
// reaches its full colour somewhere).  False when the text drew nothing.
bool compare(const QImage& withText, const QImage& withoutText, Sample& s)
{
    const QImage a = rgb(withText), b = rgb(withoutText);
    if (a.size() != b.size() || a.isNull()) return false;
    bool any = false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb t = a.pixel(x, y), g = b.pixel(x, y);
            if (t == g) continue;
            const bridge::ColorRef tc = bridge::toColorRef(QColor(t)), gc = bridge::toColorRef(QColor(g));
            const double r = bridge::contrastRatio(tc, gc);
            if (!any || r > s.ratio) {
                s.ratio = r;
                s.textLuminance = bridge::relativeLuminance(tc);
                s.backLuminance = bridge::relativeLuminance(gc);
            }
            any = true;
        }
    return any;
}

double neededFor(const QWidget* w, bool control)
{
    const bool large = QFontInfo(w->font()).pixelSize() >= 18;
    if (large) return 3.0;
    // A switched-off control may be dimmer; a text that is not a control
    // (a readout greyed while its sensor is lost) is still read.
    if (control && !w->isEnabled()) return 3.0;
    return 4.5;
}

// The element's name in the table: the window's, then the element's own
// name, or its nearest named parent's with its kind and text.
QString nameOf(const QString& form, QWidget* root, QWidget* w, const QString& text)
{
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        return form + u'.' + w->objectName();
    QString parent;
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            parent = p->objectName();
            break;
        }
    return form + u'.' + (parent.isEmpty() ? QString() : parent + u'/') +
        QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + text.left(16) + u'"';
}

class Contrast {
public:
    // scheme -> element -> sample
    std::map<QString, std::array<std::optional<Sample>, 3>> table;
    int scheme = 0;
    QString form;  // the window or form measured

    void put(const QString& element, const Sample& s)
    {
        auto& slot = table[element][std::size_t(scheme)];
        // The same element measured twice (a row seen from two places): the worse.
        if (!slot || s.ratio < slot->ratio) slot = s;
    }

    // A widget's own text, grabbed with it and without it.
    void measureWidget(QWidget* root, QWidget* w)
    {
        const QSignalBlocker block(w);
        QString text;
        std::function<void(const QString&)> set;
        bool control = true;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->pixmap().isNull()) return;
            text = l->text();
            set = [l](const QString& t) { l->setText(t); };
            control = false;
        } else if (auto* t = qobject_cast<QToolButton*>(w)) {
            if (t->toolButtonStyle() == Qt::ToolButtonIconOnly && !t->icon().isNull()) return;
            text = t->text();
            set = [t](const QString& s) { t->setText(s); };
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            set = [b](const QString& s) { b->setText(s); };
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            set = [g](const QString& s) { g->setTitle(s); };
            control = g->isCheckable();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (e->echoMode() != QLineEdit::Normal) return;
            text = e->text();
            set = [e](const QString& s) { e->setText(s); };
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (c->isEditable() || c->currentIndex() < 0) return;
            text = c->currentText();
            const int i = c->currentIndex();
            set = [c, i](const QString& s) { c->setItemText(i, s); };
        } else {
            return;
        }
        if (text.trimmed().isEmpty() || text.startsWith(u'<')) return;
        const PlainText plain(w);
        const QImage with = w->grab().toImage();
        set(QString());
        const QImage without = w->grab().toImage();
        set(text);
        Sample s;
        if (!compare(with, without, s)) return;
        s.needed = neededFor(w, control);
        put(nameOf(form, root, w, text), s);
    }

    // The tabs of a tab bar, each on its own.
    void measureTabs(QWidget* root, QTabBar* bar)
    {
        const QSignalBlocker block(bar);
        const PlainText plain(bar);
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            if (text.trimmed().isEmpty() || !bar->isTabVisible(i)) continue;
            const QRect r = bar->tabRect(i);
            const QImage with = bar->grab(r).toImage();
            bar->setTabText(i, QString());
            const QImage without = bar->grab(r).toImage();
            bar->setTabText(i, text);
            Sample s;
            if (!compare(with, without, s)) continue;
            s.needed = neededFor(bar, bar->isTabEnabled(i));
            put(nameOf(form, root, bar, QString()) + QStringLiteral(" tab \"") + text + u'"', s);
        }
    }

    // The cells of a list or table in view, each row on its own; their
    // column headings.
    void measureView(QWidget* root, QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (!model) return;
        const QSignalBlocker blockView(view);
        const QSignalBlocker blockModel(model);
        const PlainText plain(view);
        const QString name = nameOf(form, root, view, QString());
        const QRect area = view->viewport()->rect();
        const int rows = std::min(model->rowCount(), 40), columns = model->columnCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const QModelIndex index = model->index(r, c);
                const QString text = index.data(Qt::DisplayRole).toString();
                const QRect cell = view->visualRect(index).intersected(area);
                if (text.trimmed().isEmpty() || cell.isEmpty()) continue;
                const QImage with = view->viewport()->grab(cell).toImage();
                model->setData(index, QString(), Qt::DisplayRole);
                const QImage without = view->viewport()->grab(cell).toImage();
                model->setData(index, text, Qt::DisplayRole);
                Sample s;
                if (!compare(with, without, s)) continue;
                // A row switched off (a chart layer the chart has none of) is dimmer.
                s.needed = model->flags(index) & Qt::ItemIsEnabled ? neededFor(view, true) : 3.0;
                put(name + QStringLiteral(" row %1 column %2").arg(r + 1).arg(c + 1), s);
            }
        if (auto* table = qobject_cast<QTableView*>(view); table && table->horizontalHeader()->isVisible()) {
            QHeaderView* header = table->horizontalHeader();
            const PlainText plainHeader(header);
            for (int c = 0; c < columns; ++c) {
                const QString text = model->headerData(c, Qt::Horizontal).toString();
                if (text.trimmed().isEmpty() || header->isSectionHidden(c)) continue;
                const QRect cell(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
                if (!cell.intersects(header->viewport()->rect())) continue;
                const QImage with = header->viewport()->grab(cell).toImage();
                model->setHeaderData(c, Qt::Horizontal, QString());
                header->viewport()->update();
                const QImage without = header->viewport()->grab(cell).toImage();
                model->setHeaderData(c, Qt::Horizontal, text);
                Sample s;
                if (!compare(with, without, s)) continue;
                s.needed = neededFor(header, true);
                put(name + QStringLiteral(" heading \"") + text + u'"', s);
            }
        }
    }

    // Every text shown in a window (or a form inside the main window),
    // leaving out the windows of its own that lie in it.
    void measure(const QString& name, QWidget* root)
    {
        form = name;
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all) {
            if (w != root && w->window() != root->window()) continue;
            if (!w->isVisibleTo(root->window()) || !w->isVisible()) continue;
            if (auto* bar = qobject_cast<QTabBar*>(w)) {
                measureTabs(root, bar);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
                measureView(root, view);
            } else if (w != root || !w->isWindow()) {
                measureWidget(root, w);
            }
        }
    }
};

const char* const kSchemeNames[] = {"day", "dusk", "night"};

// The forms the navigator opens, by their names.
const char* const kForms[] = {
    "ToolDlg", "SymbDlg", "ArpaDlg", "TrackDlg", "DbObj",     "QueryDlg",  "PositionDlg",   "SimDlg",
    "SarDlg",  "WpDlg",   "TideWin", "AisDbDlg", "ReplayDlg", "SetupPort", "DockingForm",   "Legend",
    "MarCalc", "ListDlg", "FormMU",  "FormCC",   "Int1Dic",   "APForm",    "CM93Inspector", "DlgFileEdit",
};

class ContrastWatch : public WatchTest {
protected:
    // The main chart at a zoom step, with the tool bar's buttons.
    bool zoomTo(int step)
    {
        bridge::MainProgram& p = watch.program();
        step = std::clamp(step, 0, bridge::kZoomSteps - 1);
        for (int i = 0; i < 20 && p.ZoomStep() != step; ++i) {
            const double from = watch.scale();
            if (!watch.clickButton(QString::fromLatin1(p.ZoomStep() > step ? "ZoomInBtn" : "ZoomOutBtn"))) return false;
            if (!watch.waitUntil([&] { return std::fabs(watch.scale() - from) > 1.0; }, 5000)) return false;
        }
        watch.sail(1);
        if (!watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }, 30000)) return false;
        watch.sail(1);
        return p.ZoomStep() == step;
    }
};

TEST_F(ContrastWatch, EveryTextReadsOnItsBackgroundByDayDuskAndNight)
{
    // Heading for the shore: the look-ahead's alarm, acknowledged; then the
    // position lost (an alarm not yet acknowledged, and the position
    // dead-reckoned, greyed).  The alarm list and the dangers ahead stay
    // open through the schemes.
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    watch.ship = {47.6750, -122.4100, 90.0, 12.0, 90.0, 25.0};
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) > 0; }, 30));
    watch.press(Qt::Key_Space);
    watch.ship.sending = false;
    ASSERT_TRUE(watch.sailUntil([&] { return !watch.window().readout(QStringLiteral("txLat"))->isEnabled(); }, 60))
        << "the position readout is not greyed";
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Position1) > 0; }, 60));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    auto* list = watch.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    ASSERT_TRUE(list && list->isVisible());
    auto* grid = list->findChild<QTableWidget*>(QStringLiteral("Grid"));
    ASSERT_TRUE(grid);
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 1) && grid->item(r, 1)->text().contains(QStringLiteral("Antigrounding"))) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualItemRect(grid->item(r, 0)).center());
            mainwindow_test::settle(2);
        }
    auto* alerts = watch.window().findChild<QWidget*>(QStringLiteral("AlarmDlg"));
    ASSERT_TRUE(alerts && alerts->isVisible()) << "the dangers ahead do not show";

    Contrast contrast;
    for (int scheme : {bridge::SchemeDay, bridge::SchemeDusk, bridge::SchemeNight}) {
        SCOPED_TRACE(kSchemeNames[scheme]);
        contrast.scheme = scheme;
        ASSERT_TRUE(watch.chooseScheme(scheme));
        contrast.measure(QStringLiteral("Form1"), &watch.window());
        contrast.measure(QStringLiteral("AlarmList"), list);
        contrast.measure(QStringLiteral("AlarmDlg"), alerts);
        // The alarm box blinks: each phase of its 2.4 s cycle measured on
        // its own (the text asked in yellow, the box's own colours, and in
        // black, the other phase); both must read.
        for (int i = 0; i < 14; ++i) {
            watch.program().scheduler().fire(bridge::Tick::Ms200);
            mainwindow_test::settle(2);
            const bool own = watch.program().alarmBox().textColour() == alarms::BoxColour::Warning;
            contrast.measure(QLatin1String(own ? "Form1 blink (yellow text)" : "Form1 blink (black text)"),
                             watch.window().notice());
        }
        // The scale over the chart shown larger than compiled and smaller.
        auto* zoom = watch.window().findChild<QToolButton*>(QStringLiteral("ZoomPanel"));
        ASSERT_TRUE(zoom);
        const int home = watch.program().ZoomStep();
        for (const auto& [step, state] : {std::pair{home - 3, "over-scale"}, std::pair{home + 3, "under-scale"}}) {
            ASSERT_TRUE(zoomTo(step));
            contrast.measure(QStringLiteral("Form1 ") + QLatin1String(state), zoom);
        }
        ASSERT_TRUE(zoomTo(home));
        for (const char* name : kForms) {
            mainwindow::IForm* form = watch.window().forms().existing(QString::fromLatin1(name));
            if (!form || !form->widget()) {
                ADD_FAILURE() << "no form " << name;
                continue;
            }
            const bool wasOpen = form->formVisible();
            form->setFormVisible(true);
            mainwindow_test::settle(2);
            // The chart library fills its list in the background, its
            // controls greyed meanwhile: measured once the list is there,
            // so every scheme shows the same controls in the same state.
            if (auto* loading = form->widget()->findChild<QWidget*>(QStringLiteral("LblCCInit"))) {
                EXPECT_TRUE(watch.waitUntil([&] { return !loading->isVisible(); }, 30000))
                    << "the chart list never loads";
            }
            if (auto* tabs = qobject_cast<QTabWidget*>(form->widget())) {
                const int current = tabs->currentIndex();
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setCurrentIndex(i);
                    mainwindow_test::settle(2);
                    contrast.measure(QString::fromLatin1(name), tabs->widget(i));
                }
                tabs->setCurrentIndex(current);
                contrast.measure(QString::fromLatin1(name), tabs->tabBar());
            } else {
                contrast.measure(QString::fromLatin1(name), form->widget());
            }
            if (!wasOpen) form->setFormVisible(false);
            mainwindow_test::settle(2);
        }
    }

    // The table, and what falls short.
    std::printf("%-70s %7s %7s %7s\n", "element", "day", "dusk", "night");
    int rows = 0;
    for (const auto& [element, samples] : contrast.table) {
        std::printf("%-70s", qPrintable(element));
        for (const auto& s : samples) {
            if (s)
                std::printf(" %6.2f%s", s->ratio, s->ratio < s->needed ? "!" : " ");
            else
                std::printf(" %7s", "-");
        }
        std::printf("\n");
        ++rows;
        for (int scheme = 0; scheme < 3; ++scheme) {
            const auto& s = samples[std::size_t(scheme)];
            if (s) { EXPECT_GE(s->ratio, s->needed) << qPrintable(element) << ", " << kSchemeNames[scheme]; }
        }
        // By night no text and no background brighter than by dusk; the
        // alarms (the alarm box, the rows of standing alarms) excepted.
        const auto& dusk = samples[bridge::SchemeDusk];
        const auto& night = samples[bridge::SchemeNight];
        const bool alarm = element.contains(QLatin1String("Notice"));
        if (dusk && night && !alarm) {
            EXPECT_LE(std::max(night->textLuminance, night->backLuminance),
                      std::max(dusk->textLuminance, dusk->backLuminance) * 1.05 + 0.005)
                << qPrintable(element) << " shines brighter by night than by dusk";
        }
    }
    std::fflush(stdout);
    EXPECT_GT(rows, 300);
    // The elements the navigator reads most are among those measured.
    for (const char* element :
         {"Form1.txLat", "Form1.txLon", "Form1.Notice", "Form1 over-scale.ZoomPanel", "Form1 under-scale.ZoomPanel",
          "AlarmList.Grid row 1 column 2", "AlarmDlg.Grid row 1 column 1"})
        EXPECT_TRUE(contrast.table.count(QString::fromLatin1(element))) << element;
    // Both phases of the blink, in every scheme.
    for (const char* phase : {"Form1 blink (yellow text).Notice", "Form1 blink (black text).Notice"}) {
        const auto it = contrast.table.find(QString::fromLatin1(phase));
        ASSERT_NE(it, contrast.table.end()) << phase << " never shown";
        for (int scheme = 0; scheme < 3; ++scheme)
            EXPECT_TRUE(it->second[std::size_t(scheme)].has_value()) << phase << ", " << kSchemeNames[scheme];
    }
}

// One text drawn over the chart as the picture shows it: where its strokes
// are, their colour, and the contrast of that colour against the pixels
// right under them, the worst of them.
struct ChartText {
    QRect box;
    QRgb colour = 0;
    double ratio = 0;
    int strokes = 0;   // pixels of the text's full colour
    QRgb backing = 0;  // the colour most of the strokes lie on
};

// The texts in two pictures of the chart, with their glyphs and without.
// The pixels that differ, grouped where they lie within 3 pixels of each
// other, are a text each; its colour is that of the pixel standing out
// most, its strokes every pixel of that colour (anti-aliased edges are
// blends), each compared with the same pixel without the glyphs.
std::vector<ChartText> chartTexts(const QImage& withGlyphs, const QImage& withoutGlyphs)
{
    const QImage a = rgb(withGlyphs), b = rgb(withoutGlyphs);
    std::vector<ChartText> out;
    if (a.size() != b.size()) return out;
    const int w = a.width(), h = a.height();
    std::vector<char> changed(std::size_t(w) * std::size_t(h), 0), seen(changed.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) changed[std::size_t(y) * w + x] = 1;
    const auto ref = [](QRgb c) { return bridge::toColorRef(QColor(c)); };
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            const std::size_t i0 = std::size_t(y0) * w + x0;
            if (!changed[i0] || seen[i0]) continue;
            std::vector<QPoint> group{QPoint(x0, y0)}, todo{QPoint(x0, y0)};
            seen[i0] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h) continue;
                        const std::size_t i = std::size_t(y) * w + x;
                        if (!changed[i] || seen[i]) continue;
                        seen[i] = 1;
                        group.push_back(QPoint(x, y));
                        todo.push_back(QPoint(x, y));
                    }
            }
            ChartText t;
            double most = 0;
            for (const QPoint& p : group) {
                t.box |= QRect(p, QSize(1, 1));
                const double r = bridge::contrastRatio(ref(a.pixel(p)), ref(b.pixel(p)));
                if (r > most) {
                    most = r;
                    t.colour = a.pixel(p);
                }
            }
            t.ratio = 21.0;
            std::map<QRgb, int> under;
            for (const QPoint& p : group)
                if (a.pixel(p) == t.colour) {
                    ++t.strokes;
                    ++under[b.pixel(p)];
                    t.ratio = std::min(t.ratio, bridge::contrastRatio(ref(t.colour), ref(b.pixel(p))));
                }
            if (!under.empty())
                t.backing = std::max_element(under.begin(), under.end(), [](auto& l, auto& r) {
                                return l.second < r.second;
                            })->first;
            out.push_back(t);
        }
    return out;
}

TEST_F(ContrastWatch, TheTextsDrawnOverTheChartReadOnWhatLiesBeneathThemByDayDuskAndNight)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    // The monitored route: its legs' course and speed labels and the
    // wheel-over time ahead of the ship.
    ASSERT_TRUE(monitorTurnAhead(watch));
    // An event mark at the ship: its name ("MOB") and its time, left
    // behind as the ship sails on.
    ASSERT_TRUE(watch.sailUntil([&] { return watch.button(QStringLiteral("EventMarkBtn"))->isEnabled(); }, 5));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("EventMarkBtn")));
    // A named vessel north of the ship, its label shown under the mouse.
    sensors::AisStaticReport data;
    data.mmsi = 257000777;
    data.callSign = "LK7777";
    data.name = "NORDLYS TENDER";
    const std::string statics = watch.stillTarget(data, 20.0, 0.25);
    watch.sail(3);
    ASSERT_TRUE(watch.feed(statics));
    watch.sail(2);
    if (!p.toolbar().checked(bridge::ToolButton::Ais)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn"))); }
    mainwindow::ChartCanvas* canvas = watch.window().canvas();
    const AisTarget vessel = watch.targets.back();

    std::printf("%-6s %-22s %-8s %-8s %7s %7s\n", "scheme", "text at", "colour", "backing", "strokes", "ratio");
    for (int scheme : {bridge::SchemeDay, bridge::SchemeDusk, bridge::SchemeNight}) {
        SCOPED_TRACE(kSchemeNames[scheme]);
        ASSERT_TRUE(watch.chooseScheme(scheme));
        QPoint target;
        ASSERT_TRUE(watch.chartPoint(vessel.lat, vessel.lon, target)) << "the vessel is off the chart";
        QTest::mouseMove(canvas, target);
        mainwindow_test::settle(2);
        ASSERT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }, 30000));
        // The picture with the texts and without their glyphs, taken again
        // until nothing else changed between them (the chart's own threads
        // may hand over a new picture meanwhile).
        std::vector<ChartText> texts;
        for (int attempt = 0; attempt < 5; ++attempt) {
            canvas->refreshOverlays();
            const QImage with = watch.chartPicture();
            mainwindow::setChartTextGlyphsShown(false);
            canvas->refreshOverlays();
            const QImage without = watch.chartPicture();
            mainwindow::setChartTextGlyphsShown(true);
            canvas->refreshOverlays();
            if (rgb(watch.chartPicture()) != rgb(with)) continue;
            texts = chartTexts(with, without);
            break;
        }
        ASSERT_FALSE(texts.empty()) << "no text over the chart";
        // (The texts' colours as the scheme draws them on their backings.)
        const QColor routeColour = mainwindow::chartTextColours(p.colours().table().colour(26)).text;
        const QColor nameColour = mainwindow::chartTextColours(p.colours().table().colour(25)).text;
        int routeTexts = 0, names = 0;
        bool targetLabel = false;
        for (const ChartText& t : texts) {
            const bool glare = scheme != bridge::SchemeDay &&
                bridge::relativeLuminance(bridge::toColorRef(QColor(t.backing))) >
                    bridge::relativeLuminance(bridge::toColorRef(QColor(t.colour)));
            std::printf("%-6s (%4d,%4d) %4dx%-4d #%06x #%06x %7d %7.2f%s%s\n", kSchemeNames[scheme], t.box.x(),
                        t.box.y(), t.box.width(), t.box.height(), unsigned(t.colour & 0xffffff),
                        unsigned(t.backing & 0xffffff), t.strokes, t.ratio,
                        t.ratio < bridge::kReadableContrast ? "!" : "", glare ? " glares" : "");
            EXPECT_GE(t.ratio, bridge::kReadableContrast)
                << "the text at " << t.box.x() << "," << t.box.y() << " in #" << std::hex << (t.colour & 0xffffff);
            EXPECT_FALSE(glare) << "the text at " << t.box.x() << "," << t.box.y() << " lies on a light backing #"
                                << std::hex << (t.backing & 0xffffff);
            if (QColor(t.colour) == routeColour) ++routeTexts;
            if (QColor(t.colour) == nameColour) ++names;
            if (t.box.contains(target + QPoint(12, 12))) targetLabel = true;
        }
        std::fflush(stdout);
        // The legs' labels and the wheel-over time in the route's colour;
        // the vessel's name beside it.
        EXPECT_GE(routeTexts, 2) << "the route's labels and its wheel-over time";
        EXPECT_TRUE(targetLabel) << "the vessel's label";
        EXPECT_GE(names, 2) << "the event mark's name and time";
    }
}

}  // namespace
}  // namespace watch_test
