// The user-interface language: the language files of the program folder, the
// texts one file gives the windows, the global texts that message boxes,
// captions and banners show, and the messages by section and number.
//
// A language file is an ini file "<language>.lng" in the program folder
// (Windows-1252 text).  Applying a language walks the fixed key table
// (language_keys.cpp) and yields an ordered list of text assignments, each
// naming a window and one of its elements by object name; the main window
// carries them out on its widgets (mainwindow/language_captions.h).  No
// widget is touched here.
//
// A key that is missing leaves its element's text as it was, so no
// assignment is made for it; the rows that add list entries, the global
// texts of "Notice" and "AuxText" and a few captions use "!" instead.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// What an assignment does to its element.
enum class TextOp {
    Caption,      // the element's text; the window's title when element is empty
    Hint,         // the tool tip
    SetEntry,     // list entry `index` (0-based) replaced in place
    ClearList,    // every entry removed
    AddEntry,     // an entry appended
    SelectEntry,  // entry `index` selected; -1 selects none
    ColumnText,   // grid column `index`: heading cell, the other cells emptied
    Height,       // the element's height in pixels (`index`)
};

struct TextAssignment {
    QString window;   // object name of the window ("Form1", "ArpaDlg", ...)
    QString element;  // object name of the element, empty for the window itself
    TextOp op = TextOp::Caption;
    int index = -1;
    QString text;

    bool operator==(const TextAssignment&) const = default;
};

// Program state that some rows depend on.
struct LanguageContext {
    bool serviceMode = false;
    bool keyboardPresent = false;
    // The second station's transfer address (settings record); the data
    // list's third entry is only offered when it is longer than 6 characters.
    std::string transferAddress;
    // Description texts of the two radar target inputs (sensor slots 7 and
    // 8): when set they replace the hints of the two ARPA buttons.
    std::string radarInputText1;
    std::string radarInputText2;
    // The station's own address, shown in the sensor-input window's caption.
    QString ownIpText;
};

// The global texts (`LngTexts`) in use.
inline constexpr int kGlobalTextSlots = 40;

class LanguageEngine : public QObject {
    Q_OBJECT
public:
    // `folder` is the real program folder.
    explicit LanguageEngine(QString folder, QObject* parent = nullptr);

    // Finds the language files of the program folder (names ending in ".lng",
    // any case), sorted by name without regard to case; the list entries are
    // the names without the extension.  `storedIndex` (the settings record's
    // `language`) selects an entry; out of range selects the first.  Returns
    // the selected index, -1 when there is no file.
    int fillList(int storedIndex);
    const QStringList& languages() const { return names_; }
    int selected() const { return selected_; }
    // The real path of an entry's file (empty for an index out of range).
    QString languageFile(int index) const;

    // Applies entry `index` (-1: none; a file that cannot be read reads as
    // one without keys) and returns what the windows must do, in table
    // order.  Rewrites the global texts and emits applied().  The caller
    // stores the returned selection in the settings record (`language`).
    std::vector<TextAssignment> apply(int index, const LanguageContext& context = {});

    // A global text by section and key ("AuxText", "22"); empty before the
    // first application.  A "|" reads as a line break and a space.
    QString globalText(std::string_view section, std::string_view key) const;

    // Message `number` of `section` from the selected language's file
    // ("english.lng" while none is selected); false when the key is missing.
    bool message(const QString& section, int number, QString& text) const;
    // The text a message box shows: the message, or "Error:" and the number.
    QString messageText(const QString& section, int number) const;
    // The caption of a section's message boxes: the section name.
    QString caption(const QString& section) const { return section; }

    // True when the selected language is "norsk" (keyboard layout choice of
    // the query dialog and the waypoint editor).
    bool isNorwegian() const;

    // The number of reads the table performs for a context (for tests).
    static int tableReads(const LanguageContext& context);

signals:
    void applied();

private:
    QString folder_;
    QStringList names_;
    QStringList files_;
    int selected_ = -1;
    std::map<std::string, QString> globals_;  // "section/key" -> text
};

}  // namespace bridge
