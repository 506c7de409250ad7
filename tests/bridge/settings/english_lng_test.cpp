// The program's English language file as the build installs it next to the
// programs: every key the language table reads and every message the
// program raises by section and number is there with a text, and applying
// it leaves no "!" anywhere.
#include "bridge/settings/language.h"
#include "bridge/settings/language_keys.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace bridge;

namespace {

QString installedFile() { return QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/english.lng"); }

struct Key {
    std::string section;
    std::string key;
};

// The keys the table reads, in its order.
std::vector<Key> tableKeys()
{
    using K = lng::RowKind;
    std::vector<Key> out;
    for (const lng::KeySection& s : lng::sections()) {
        for (const lng::KeyRow& row : s.rows) {
            switch (row.kind) {
            case K::Caption:
            case K::Hint:
            case K::Entry:
            case K::AddEntry:
            case K::Column:
            case K::Global:
            case K::TransferEntry:
            case K::ServiceEntry:
            case K::OwnIpCaption: out.push_back({s.name, row.key}); break;
            case K::HelpLines:
                for (int n = 2; n <= 43; ++n) out.push_back({s.name, std::to_string(n)});
                break;
            case K::ClearList:
            case K::Select:
            case K::FixedColumn:
            case K::Height:
            case K::Hours:
            case K::RadarHint: break;
            }
        }
    }
    return out;
}

// The messages the program raises by section and number.
const Key kMessages[] = {
    {"C-Map", "102"},
    {"C-Map", "104"},
    {"C-Map", "105"},
    {"C-Map", "106"},
    {"C-Map", "107"},
    {"C-Map", "109"},
    {"C-Map", "110"},
    {"C-Map", "113"},
    {"C-Map", "115"},
    {"Server", "106"},
    {"cTree", "301"},
    {"cTree", "2"},
    {"cTree", "100"},
    {"cTree", "101"},
    {"cTree", "150"},
    {"cTree", "160"},
    // Questions of the chart mouse asked by number.
    {"AuxText", "4"},
};

}  // namespace

TEST(EnglishLanguageFile, HoldsATextForEveryKeyTheProgramReads)
{
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(installedFile())) << qPrintable(installedFile());
    std::vector<Key> keys = tableKeys();
    keys.insert(keys.end(), std::begin(kMessages), std::end(kMessages));
    // 462 single reads and the 42 help lines (three of them conditional).
    ASSERT_GE(keys.size(), 480u);
    for (const Key& k : keys) {
        SCOPED_TRACE("[" + k.section + "] " + k.key);
        ASSERT_TRUE(ini.hasKey(k.section, k.key));
        const std::string text = ini.readString(k.section, k.key);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "!");
    }
}

TEST(EnglishLanguageFile, AppliedInAFreshFolderItIsChosenAndLeavesNoBang)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(installedFile(), dir.filePath(QStringLiteral("english.lng"))));
    LanguageEngine engine(dir.path());
    // A fresh settings record has no language yet.
    ASSERT_EQ(engine.fillList(-1), 0);
    EXPECT_EQ(engine.languages(), QStringList{QStringLiteral("english")});
    LanguageContext context;
    context.serviceMode = true;
    context.keyboardPresent = true;
    context.transferAddress = "192.168.10.20";
    const std::vector<TextAssignment> texts = engine.apply(0, context);
    int withText = 0;
    for (const TextAssignment& a : texts) {
        SCOPED_TRACE((a.window + u'.' + a.element + u' ' + QString::number(int(a.op))).toStdString());
        EXPECT_NE(a.text, QStringLiteral("!"));
        if (a.op == TextOp::Caption || a.op == TextOp::Hint || a.op == TextOp::SetEntry || a.op == TextOp::AddEntry ||
            a.op == TextOp::ColumnText) {
            EXPECT_FALSE(a.text.trimmed().isEmpty());
            ++withText;
        }
    }
    EXPECT_GT(withText, 450);
    for (const char* key : {"1", "2", "3", "4", "6"}) {
        EXPECT_FALSE(engine.globalText("Notice", key).isEmpty()) << key;
        EXPECT_NE(engine.globalText("Notice", key), QStringLiteral("!")) << key;
    }
    for (int n = 1; n <= 29; ++n) {
        const QString text = engine.globalText("AuxText", std::to_string(n));
        EXPECT_FALSE(text.isEmpty()) << n;
        EXPECT_NE(text, QStringLiteral("!")) << n;
    }
    for (const char* key : {"1a", "1b", "1c"}) EXPECT_FALSE(engine.globalText("ArpaDlg", key).isEmpty()) << key;
    // Messages by section and number read from it, never "Error:".
    for (const Key& m : kMessages) {
        const QString text = engine.messageText(QString::fromStdString(m.section), std::stoi(m.key));
        EXPECT_FALSE(text.startsWith(QStringLiteral("Error:"))) << m.section << " " << m.key;
    }
}

// Every text the program's code asks for by section and number (the
// language engine's globalText with literal keys, the backup run's auxText)
// is in the English file: read from the sources, so a key added in code
// without its text fails here.
TEST(EnglishLanguageFile, HoldsEveryKeyTheCodeAsksFor)
{
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(installedFile())) << qPrintable(installedFile());
    const QRegularExpression global(QString::fromLatin1(R"re(globalText\("([A-Za-z0-9_-]+)",\s*([^)]*)\))re"));
    const QRegularExpression number(QString::fromLatin1(R"re("(\d+)")re"));
    const QRegularExpression aux(QString::fromLatin1(R"re(auxText\((\d+)\))re"));
    std::set<std::pair<std::string, std::string>> asked;
    for (const char* folder : {"bridge", "mainwindow", "sensors", "routes", "alarms", "catalogue", "radar", "apps"}) {
        QDirIterator it(QString(VOLDRA_SOURCE_DIR) + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = global.globalMatch(text); m.hasNext();) {
                const auto g = m.next();
                for (auto n = number.globalMatch(g.captured(2)); n.hasNext();)
                    asked.emplace(g.captured(1).toStdString(), n.next().captured(1).toStdString());
            }
            for (auto m = aux.globalMatch(text); m.hasNext();)
                asked.emplace("AuxText", m.next().captured(1).toStdString());
        }
    }
    ASSERT_GE(asked.size(), 8u);
    for (const auto& [section, key] : asked) {
        SCOPED_TRACE("[" + section + "] " + key);
        EXPECT_TRUE(ini.hasKey(section, key));
        EXPECT_FALSE(ini.readString(section, key).empty());
    }
}
