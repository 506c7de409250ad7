// The program's messages by language-file section and number
// (`ShowLngMessage`): the text comes from the language texts (the language
// engine), "Error:" and the number when the key is missing.  Flag 16 marks a
// fatal message: before the box the window timers stop and FatalStop is
// set; after it the switch-off runs without questions.
#pragma once

#include "bridge/program/outside_effects.h"

#include <QString>

#include <functional>

namespace bridge {

inline constexpr int kFatalMessage = 16;

// The language texts as the messages need them.
class IMessageTexts {
public:
    virtual ~IMessageTexts() = default;
    // The text of [section] number, or nothing when the key is missing.
    virtual bool message(const QString& section, int number, QString& text) const = 0;
    // The box caption of a section's messages ("Error !" without one).
    virtual QString caption(const QString& section) const = 0;
};

// No language file: every message is its default.
class DefaultMessageTexts final : public IMessageTexts {
public:
    bool message(const QString&, int, QString&) const override { return false; }
    QString caption(const QString& section) const override { return section; }
};

class LngMessages {
public:
    LngMessages(IMessageBoxes& boxes, const IMessageTexts* texts) : boxes_(boxes), texts_(texts) {}
    void setTexts(const IMessageTexts* texts) { texts_ = texts; }

    // Called before every box (the splash goes first).
    std::function<void()> beforeBox;
    // Called for a fatal message before its box (timers off, FatalStop).
    std::function<void()> onFatalStop;
    // Called after a fatal message's box (the switch-off without questions).
    std::function<void()> afterFatal;

    BoxAnswer ShowLngMessage(const QString& section, int number, int flags);
    // A Yes/No question (OK/Cancel with `okCancel`) of the language texts
    // under its own title ("???", a route's name), with the question icon,
    // asked without waiting: `answered` gets the answer from the event loop
    // once the navigator gave it, never after `context` is gone.
    void askLater(const QString& section, int number, const QString& title, QObject* context,
                  std::function<void(BoxAnswer)> answered, bool okCancel = false);
    // The icon of a message box style (16 stop, 32 question, 48 warning,
    // otherwise information).
    static BoxIcon iconOf(int flags);
    // The text of a message as ShowLngMessage shows it.
    QString text(const QString& section, int number) const;
    // Fatal messages shown so far (section and number of the last).
    int fatalCount() const { return fatalCount_; }
    QString lastFatal() const { return lastFatal_; }

private:
    IMessageBoxes& boxes_;
    const IMessageTexts* texts_;
    int fatalCount_ = 0;
    QString lastFatal_;
};

}  // namespace bridge
