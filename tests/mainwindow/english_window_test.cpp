// The main window on a demo-like folder with the English language file the
// build installs: the file is found and chosen, every text it gives reaches
// its widget, and no text a user sees anywhere in the program's windows or
// boxes is a bare "!" (the mark of a text the language file did not give).
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/settings/language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>

using namespace mainwindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForEnglishWindowTest = mainwindow_test::makeApplication("english_window_test");

QString installedFile() { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/english.lng"); }

bool bang(const QString& text) { return text.trimmed() == QStringLiteral("!"); }

// Every text of a widget a user can see: its text or title, its tool tip,
// its list entries, tab texts and column headings.  "where" names it.
void eachText(QWidget* w, const std::function<void(const QString& where, const QString& text)>& see)
{
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (w->isWindow()) see(name + QStringLiteral(" title"), w->windowTitle());
    see(name + QStringLiteral(" hint"), w->toolTip());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) see(name, b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) see(name, l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) see(name, g->title());
    if (auto* c = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i) see(name + QStringLiteral(" entry %1").arg(i), c->itemText(i));
    if (auto* l = qobject_cast<QListWidget*>(w))
        for (int i = 0; i < l->count(); ++i) see(name + QStringLiteral(" entry %1").arg(i), l->item(i)->text());
    if (auto* t = qobject_cast<QTabWidget*>(w))
        for (int i = 0; i < t->count(); ++i) see(name + QStringLiteral(" tab %1").arg(i), t->tabText(i));
    if (auto* t = qobject_cast<QTableWidget*>(w))
        for (int i = 0; i < t->columnCount(); ++i)
            if (auto* h = t->horizontalHeaderItem(i)) see(name + QStringLiteral(" column %1").arg(i), h->text());
    for (QAction* a : w->actions()) {
        see(name + QStringLiteral(" action"), a->text());
        see(name + QStringLiteral(" action hint"), a->toolTip());
    }
}

QObject* elementOf(QWidget* window, const QString& element)
{
    if (element.isEmpty() || window->objectName() == element) return window;
    return window->findChild<QObject*>(element);
}

// The text an element shows for an assignment, as the user reads it.
bool shownText(QObject* o, const bridge::TextAssignment& a, QString& out)
{
    using bridge::TextOp;
    auto* w = qobject_cast<QWidget*>(o);
    switch (a.op) {
    case TextOp::Hint:
        if (auto* act = qobject_cast<QAction*>(o)) return out = act->toolTip(), true;
        return w && (out = w->toolTip(), true);
    case TextOp::Caption:
        if (auto* b = qobject_cast<QAbstractButton*>(o)) return out = b->text(), true;
        if (auto* l = qobject_cast<QLabel*>(o)) return out = l->text(), true;
        if (auto* g = qobject_cast<QGroupBox*>(o)) return out = g->title(), true;
        if (auto* act = qobject_cast<QAction*>(o)) return out = act->text(), true;
        if (w && (a.element.isEmpty() || w->isWindow())) return out = w->windowTitle(), true;
        if (w) {
            for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                    const int i = tabs->indexOf(w);
                    return i >= 0 && (out = tabs->tabText(i), true);
                }
        }
        return false;
    case TextOp::SetEntry:
        if (auto* c = qobject_cast<QComboBox*>(o)) return a.index < c->count() && (out = c->itemText(a.index), true);
        if (auto* l = qobject_cast<QListWidget*>(o))
            return a.index < l->count() && (out = l->item(a.index)->text(), true);
        if (auto* g = qobject_cast<QGroupBox*>(o)) {
            const auto radios = g->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
            return a.index < radios.size() && (out = radios[a.index]->text(), true);
        }
        return false;
    default: return false;
    }
}

}  // namespace

TEST(EnglishWindow, TheInstalledFileIsChosenAndEveryVisibleTextIsReal)
{
    mainwindow_test::DemoWindow demo;
    // The demo folder gets the file as the demo script installs it.
    ASSERT_TRUE(QFile::copy(installedFile(), demo.rig.root() + QStringLiteral("/english.lng")))
        << qPrintable(installedFile());
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    settle();

    // Found and chosen on a fresh folder; the choice is kept in the settings.
    ASSERT_EQ(p.language().languages(), QStringList{QStringLiteral("english")});
    EXPECT_EQ(p.language().selected(), 0);
    EXPECT_EQ(p.settings().language, 0);

    // Every caption, hint and entry the file gives is what its widget shows
    // (chosen again as from the language list).
    std::vector<bridge::TextAssignment> texts;
    QObject::connect(&p, &bridge::MainProgram::languageTexts, &w,
                     [&texts](const std::vector<bridge::TextAssignment>& t) { texts = t; });
    p.selectLanguage(0);
    settle();
    ASSERT_FALSE(texts.empty());
    int compared = 0;
    for (const bridge::TextAssignment& a : texts) {
        QWidget* window = a.window == w.objectName() ? &w : nullptr;
        if (!window) {
            IForm* f = w.forms().existing(a.window);
            window = f ? f->widget() : nullptr;
        }
        if (!window) continue;
        QObject* element = elementOf(window, a.element);
        SCOPED_TRACE((a.window + u'.' + a.element).toStdString());
        // Every element the file names exists in its form: an unnamed
        // widget keeps its design text, which the file cannot replace (the
        // tide window's labels stayed Norwegian beside "Close").  Listed: the
        // few design elements this program does not build, whose text shows
        // elsewhere.
        static const QStringList kNotBuilt = {
            // One spin box is both edit and arrows; the hint is on udMiniSpeed.
            QStringLiteral("Form1.edMiniSpeed"),
            // The calculator's title is its window caption; no frame round it all.
            QStringLiteral("MarCalc.gbCalc"),
        };
        if (!kNotBuilt.contains(a.window + u'.' + a.element)) {
            EXPECT_TRUE(element) << "the form has no element of that name";
        }
        QString shown;
        if (!element || !shownText(element, a, shown)) continue;
        EXPECT_EQ(shown, a.text);
        EXPECT_FALSE(a.text.isEmpty());
        ++compared;
    }
    // The main form alone has well over a hundred of them.
    EXPECT_GT(compared, 150);

    // No "!" anywhere: the main window, every form and dialog built so far.
    QList<QWidget*> all = w.findChildren<QWidget*>();
    all.push_back(&w);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        all.push_back(top);
        all.append(top->findChildren<QWidget*>());
    }
    int seen = 0;
    for (QWidget* widget : all) {
        eachText(widget, [&](const QString& where, const QString& text) {
            ++seen;
            EXPECT_FALSE(bang(text)) << qPrintable(where);
            EXPECT_FALSE(text.startsWith(QStringLiteral("Error:"))) << qPrintable(where);
        });
        // A visible button says what it is: a text, an icon or a hint.
        if (auto* b = qobject_cast<QAbstractButton*>(widget); b && b->isVisibleTo(&w) && b->window() == &w) {
            EXPECT_FALSE(b->text().isEmpty() && b->icon().isNull() && b->toolTip().isEmpty())
                << qPrintable(b->objectName());
        }
    }
    EXPECT_GT(seen, 500);

    // The global texts that banners, captions and boxes show.
    for (const char* key : {"1", "2", "3", "4", "6"}) EXPECT_FALSE(bang(p.language().globalText("Notice", key)));
    for (int n = 1; n <= 29; ++n) {
        const QString text = p.language().globalText("AuxText", std::to_string(n));
        EXPECT_FALSE(text.isEmpty() || bang(text)) << n;
    }
    EXPECT_FALSE(bang(w.notice()->text()));

    // The boxes the start opened.
    for (const bridge::BoxRequest& box : demo.rig.boxes.shown) {
        EXPECT_FALSE(box.text.isEmpty() || bang(box.text)) << qPrintable(box.caption);
        EXPECT_FALSE(bang(box.caption));
        EXPECT_FALSE(box.text.startsWith(QStringLiteral("Error:"))) << qPrintable(box.caption);
    }
}
