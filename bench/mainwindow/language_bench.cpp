// Applying a language file that has every key of the key table: the file
// read and the table walk of the language engine, and the texts carried out
// on windows that hold every element the table names (labels, combo boxes,
// list boxes, a grid).  Goal: under 30 ms for the whole application.
//
// ReadAndWalk: the engine alone.  ApplyToWindows: engine and widgets.
#include "bridge/settings/language.h"
#include "bridge/settings/language_keys.h"
#include "mainwindow/language_captions.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Every key of every section, with a text of its own.
QByteArray fullLanguageFile()
{
    QByteArray out;
    for (const bridge::lng::KeySection& section : bridge::lng::sections()) {
        out += "[" + QByteArray(section.name) + "]\r\n";
        // The set drops duplicates, so rows of a section that share a key give one line in the
        // file. It sorts the keys as strings: "10" comes before "2".
        std::set<std::string> keys;
        for (const bridge::lng::KeyRow& row : section.rows) {
            // A HelpLines row stands for the 42 numbered keys "2" to "43", whatever its own key
            // holds. Another row needs a key that is neither null nor empty, or it adds nothing.
            if (row.kind == bridge::lng::RowKind::HelpLines)
                for (int n = 2; n <= 43; ++n) keys.insert(std::to_string(n));
            else if (row.key && *row.key)
                keys.insert(row.key);
        }
        for (const std::string& k : keys)
            out += QByteArray::fromStdString(k) + "=" + section.name + " text " + QByteArray::fromStdString(k) + "\r\n";
    }
    return out;
}

// Owns the windows by name. The widgets inside them are deleted by their Qt parent, so the map
// holds no entry for them.
struct Windows {
    std::map<QString, std::unique_ptr<QWidget>> byName;
    QWidget* of(const QString& name) const
    {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second.get();
    }
};

// A window for each window name and a fitting widget for each element.
void buildWindows(Windows& windows, const std::vector<bridge::TextAssignment>& texts)
{
    // Grouping comes first because an element can have several assignments but must get one
    // widget, and the widget's type depends on all its operations together.
    std::map<std::pair<QString, QString>, std::set<bridge::TextOp>> ops;
    for (const auto& a : texts) ops[{a.window, a.element}].insert(a.op);
    for (const auto& [key, kinds] : ops) {
        auto& window = windows.byName[key.first];
        if (!window) {
            window = std::make_unique<QWidget>();
            window->setObjectName(key.first);
        }
        // An empty element name still creates the window, but no child widget.
        if (key.second.isEmpty()) continue;
        QWidget* w = nullptr;
        using bridge::TextOp;
        // The order of these tests decides the type. ColumnText wins over the rest, and the three
        // list names are tested before the entry operations, since an entry operation on them
        // would otherwise lead to a combo box.
        if (kinds.count(TextOp::ColumnText)) {
            w = new QTableWidget(5, 13, window.get());
        } else if (key.second == QLatin1String("cklChart") || key.second == QLatin1String("F1Text") ||
                   key.second == QLatin1String("cklDataCopy")) {
            auto* list = new QListWidget(window.get());
            for (int i = 0; i < 21; ++i) list->addItem(QStringLiteral("entry"));
            w = list;
        } else if (kinds.count(TextOp::SetEntry) || kinds.count(TextOp::AddEntry) || kinds.count(TextOp::ClearList)) {
            auto* combo = new QComboBox(window.get());
            for (int i = 0; i < 8; ++i) combo->addItem(QStringLiteral("entry"));
            w = combo;
        } else {
            w = new QLabel(window.get());
        }
        w->setObjectName(key.second);
    }
}

// The member order matters: engine takes the path of dir, so dir must be constructed first. It is
// also destroyed last, which removes the folder after the others are gone.
struct Fixture {
    QTemporaryDir dir;
    bridge::LanguageEngine engine{dir.path()};
    Windows windows;
    Fixture()
    {
        QFile f(dir.filePath(QStringLiteral("english.lng")));
        if (f.open(QIODevice::WriteOnly)) f.write(fullLanguageFile());
        // Closing flushes the buffered text to disk before the engine is used. The windows are
        // then built from the same context that both benchmarks pass.
        f.close();
        engine.fillList(0);
        buildWindows(windows, engine.apply(0, context()));
    }
    static bridge::LanguageContext context()
    {
        bridge::LanguageContext c;
        c.serviceMode = true;
        c.keyboardPresent = true;
        c.transferAddress = "192.168.10.20";
        c.radarInputText1 = "Radar 1";
        c.radarInputText2 = "Radar 2";
        return c;
    }
};

Fixture& fixture()
{
    // Built at the first call, which must come after main has created the QApplication, because
    // widgets need one.
    static Fixture f;
    return f;
}

void ReadAndWalk(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto texts = f.engine.apply(0, Fixture::context());
        n = texts.size();
        benchmark::DoNotOptimize(n);
    }
    state.counters["assignments"] = double(n);
}
BENCHMARK(ReadAndWalk)->Unit(benchmark::kMillisecond);

void ApplyToWindows(benchmark::State& state)
{
    Fixture& f = fixture();
    mainwindow::LanguageCaptionsResult r;
    for (auto _ : state) {
        // The engine's work is inside the timing here too, so the difference from ReadAndWalk is
        // the cost of the widgets.
        const auto texts = f.engine.apply(0, Fixture::context());
        r = mainwindow::applyLanguageTexts(texts, [&f](const QString& name) { return f.windows.of(name); });
    }
    state.counters["applied"] = double(r.applied);
    state.counters["skipped"] = double(r.skipped);
}
BENCHMARK(ApplyToWindows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks the platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
