/*
 * Turns a fixed key table plus one ini file of translated texts into an ordered list of window
 * text assignments. LanguageEngine first collects the .lng files in fillList, whose order gives
 * meaning to the indexes that apply and languageFile take; before that, every index is out of
 * range. apply sends a TableWalk over the table, hands its assignments to the caller and rebuilds
 * the map behind globalText. Message lookups bypass that map and read the selected file again on
 * each call.
 */
#include "bridge/settings/language.h"

#include "bridge/settings/language_keys.h"
#include "platform/cp1252.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace bridge {

namespace {

// Joins both parts with a slash, so section "AuxText" and key "22" give "AuxText/22". Writer and
// reader of the global map must both use this form.
QString globalKey(std::string_view section, std::string_view key)
{
    return QString::fromLatin1(section.data(), qsizetype(section.size())) + u'/' +
        QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// A global text breaks its line at every "|"; the next line begins with a blank.
QString globalForm(QString text) { return text.replace(u'|', QStringLiteral("\r\n ")); }

// Splits a blank-separated list of element names. An empty list yields one empty name, which
// stands for the window itself; without that case the split would return nothing and the row would
// be skipped.
QStringList elementsOf(const char* elements)
{
    const QString all = QString::fromLatin1(elements);
    if (all.isEmpty()) return {QString()};
    return all.split(u' ', Qt::SkipEmptyParts);
}

// Reads every row of the table.  `ini` null counts the reads only.
class TableWalk {
public:
    TableWalk(const platform::IniFile* ini, const LanguageContext& context) : ini_(ini), context_(context) {}

    // Counts lookups whether or not the key exists, which is why a walk without an ini file still
    // gives a usable number.
    int reads = 0;
    std::vector<TextAssignment> out;
    std::vector<std::pair<QString, QString>> globals;  // key -> value read (or default marker)
    std::vector<QString> globalsKept;                  // keys whose current text stays

    void run()
    {
        for (const lng::KeySection& section : lng::sections()) {
            for (const lng::KeyRow& row : section.rows) {
                // A row's own window takes precedence over the one of its section.
                const QString window = QString::fromLatin1(row.window ? row.window : section.window);
                for (const QString& element : elementsOf(row.elements)) rowStep(section, row, window, element);
            }
        }
    }

private:
    // The key's value; nothing when it is missing and the row keeps the
    // current text.
    std::optional<QString> read(const char* section, const char* key, bool bang)
    {
        // Three outcomes: the file's text converted from Windows-1252, "!" for a missing key when
        // `bang` is set, or nothing, which tells the caller to keep the current text.
        ++reads;
        if (ini_ && ini_->hasKey(section, key)) return platform::fromCp1252(ini_->readString(section, key));
        if (bang) return QStringLiteral("!");
        return std::nullopt;
    }

    void assign(const QString& window, const QString& element, TextOp op, int index, QString text = {})
    {
        out.push_back(TextAssignment{window, element, op, index, std::move(text)});
    }

    // Carries out one row for one element, so a row naming three elements reads its key three
    // times. Order matters to whoever replays the output: a list must be cleared before its
    // entries are added, and filled before one is selected.
    void rowStep(const lng::KeySection& section, const lng::KeyRow& row, const QString& window, const QString& element)
    {
        using K = lng::RowKind;
        switch (row.kind) {
        case K::Caption:
        case K::Hint:
        case K::Entry:
        case K::AddEntry:
        case K::Column: {
            const auto value = read(section.name, row.key, row.bang);
            if (!value) return;
            const TextOp op = row.kind == K::Caption ? TextOp::Caption
                : row.kind == K::Hint                ? TextOp::Hint
                : row.kind == K::Entry               ? TextOp::SetEntry
                : row.kind == K::AddEntry            ? TextOp::AddEntry
                                                     : TextOp::ColumnText;
            assign(window, element, op, row.index, *value);
            return;
        }
        case K::Global: {
            const auto value = read(section.name, row.key, row.bang);
            const QString key = globalKey(section.name, row.key);
            if (value)
                globals.emplace_back(key, *value);
            else
                globalsKept.push_back(key);
            return;
        }
        case K::ClearList: assign(window, element, TextOp::ClearList, -1); return;
        case K::Select: assign(window, element, TextOp::SelectEntry, row.index); return;
        // The key itself is the heading here; nothing is looked up in the file, so it is the same
        // in each language.
        case K::FixedColumn:
            assign(window, element, TextOp::ColumnText, row.index, QString::fromLatin1(row.key));
            return;
        case K::Height: assign(window, element, TextOp::Height, row.index); return;
        case K::Hours:
            // Adds 24 entries, zero-padded to two digits: h = 7 gives "07:00", the last is
            // "23:00".
            for (int h = 0; h < 24; ++h)
                assign(window, element, TextOp::AddEntry, -1, QStringLiteral("%1:00").arg(h, 2, 10, QChar(u'0')));
            return;
        case K::RadarHint: {
            const std::string& text = row.index == 1 ? context_.radarInputText1 : context_.radarInputText2;
            // An empty description makes no assignment, so a hint set by other means stays.
            if (!text.empty()) assign(window, element, TextOp::Hint, -1, platform::fromCp1252(text));
            return;
        }
        case K::TransferEntry:
            // An address of 6 characters gives "N/A" without a read, one of 7 reads the key; the
            // read count therefore depends on the context.
            if (context_.transferAddress.size() > 6) {
                if (const auto value = read(section.name, row.key, row.bang))
                    assign(window, element, TextOp::SetEntry, row.index, *value);
            } else {
                assign(window, element, TextOp::SetEntry, row.index, QStringLiteral("N/A"));
            }
            return;
        case K::ServiceEntry:
            // Dereferencing the result without a test relies on `bang` being true, since read then
            // always returns a value. The same holds for the two cases below.
            if (context_.serviceMode && context_.keyboardPresent)
                assign(window, element, TextOp::AddEntry, -1, *read(section.name, row.key, true));
            return;
        case K::OwnIpCaption: {
            const QString value = *read(section.name, row.key, true);
            assign(window, element, TextOp::Caption, -1,
                   value + QStringLiteral(" (own IP:") + context_.ownIpText + QStringLiteral(")"));
            return;
        }
        case K::HelpLines:
            // Keys "2" to "43" give 42 entries in number order, with "!" holding the place of a
            // missing line.
            for (int n = 2; n <= 43; ++n) {
                const std::string key = std::to_string(n);
                assign(window, element, TextOp::AddEntry, -1, *read(section.name, key.c_str(), true));
            }
            return;
        }
    }

    // Neither is owned: the ini file and the context must outlive the walk.
    const platform::IniFile* ini_;
    const LanguageContext& context_;
};

}  // namespace

LanguageEngine::LanguageEngine(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

int LanguageEngine::fillList(int storedIndex)
{
    names_.clear();
    files_.clear();
    QDir dir(folder_);
    QStringList found;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Readable)) {
        const QString name = info.fileName();
        // The length test drops a file called just ".lng", whose list entry would be empty.
        if (name.size() > 4 && name.endsWith(QStringLiteral(".lng"), Qt::CaseInsensitive)) found.push_back(name);
    }
    // Names differing only in case compare equal at first, so the case-sensitive comparison
    // settles their order and keeps indexes repeatable.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    for (const QString& name : found) {
        files_.push_back(dir.filePath(name));
        names_.push_back(name.left(name.size() - 4));
    }
    // With three files, a stored index of 5 or -1 selects 0; with no files the result is -1.
    selected_ = names_.isEmpty() ? -1 : (storedIndex < 0 || storedIndex >= names_.size() ? 0 : storedIndex);
    return selected_;
}

QString LanguageEngine::languageFile(int index) const
{
    return index >= 0 && index < files_.size() ? files_[index] : QString();
}

std::vector<TextAssignment> LanguageEngine::apply(int index, const LanguageContext& context)
{
    // An index outside the list deselects, and the walk then runs on an ini file without keys.
    selected_ = index >= 0 && index < names_.size() ? index : -1;
    platform::IniFile ini;
    if (selected_ >= 0) ini.load(files_[selected_]);  // a file that cannot be read has no keys

    TableWalk walk(&ini, context);
    walk.run();

    // Built apart from globals_ because kept keys still need their old texts. A key kept on the
    // first application has none and becomes empty.
    std::map<std::string, QString> globals;
    for (const QString& key : walk.globalsKept) {
        const auto it = globals_.find(key.toStdString());
        globals[key.toStdString()] = it == globals_.end() ? QString() : it->second;
    }
    for (auto& [key, value] : walk.globals) globals[key.toStdString()] = globalForm(value);
    // Replaced before the signal, so directly connected slots already read the new global texts,
    // though the caller has not yet received the assignments.
    globals_ = std::move(globals);

    emit applied();
    // The list is a member of a local object, so it would be copied without the explicit move.
    return std::move(walk.out);
}

QString LanguageEngine::globalText(std::string_view section, std::string_view key) const
{
    const auto it = globals_.find(globalKey(section, key).toStdString());
    return it == globals_.end() ? QString() : it->second;
}

// On false, `text` is left as the caller passed it, whether the file could not be loaded or the
// key is missing.
bool LanguageEngine::message(const QString& section, int number, QString& text) const
{
    const QString file = selected_ >= 0 ? files_[selected_] : QDir(folder_).filePath(QStringLiteral("english.lng"));
    platform::IniFile ini;
    if (!ini.load(file)) return false;
    const std::string s = platform::toCp1252(section);
    const std::string key = std::to_string(number);
    if (!ini.hasKey(s, key)) return false;
    text = platform::fromCp1252(ini.readString(s, key));
    return true;
}

QString LanguageEngine::messageText(const QString& section, int number) const
{
    QString text;
    if (message(section, number, text)) return text;
    return QStringLiteral("Error:") + QString::number(number);
}

bool LanguageEngine::isNorwegian() const { return selected_ >= 0 && names_[selected_] == QStringLiteral("norsk"); }

int LanguageEngine::tableReads(const LanguageContext& context)
{
    TableWalk walk(nullptr, context);
    walk.run();
    return walk.reads;
}

}  // namespace bridge
