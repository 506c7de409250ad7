// Effects outside the program behind small interfaces, each with a fake for
// tests: message and question boxes, file dialogs, pointer moves and the
// power-off of the computer.  The real boxes and dialogs are widgets and live
// in mainwindow/; the real power-off runs a configured command.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

enum class BoxIcon { None, Information, Warning, Error, Question, Stop };
enum class BoxAnswer { Ok, Yes, No, Cancel };

// A message or question box: topmost, task-modal (system-modal when fatal),
// without an owner window.
struct BoxRequest {
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
    bool question = false;  // Yes/No instead of OK
    bool fatal = false;
    // Boxes of one key: while one is open a further one updates its text
    // instead of stacking another box on it (and returns at once).
    QString key;
    bool okCancel = false;  // a question with OK/Cancel (answered Ok or Cancel)
};

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows the box and returns the answer (Ok for a message box).
    virtual BoxAnswer show(const BoxRequest& box) = 0;
    // Asks without waiting for the answer: `answered` gets it once the
    // navigator gives it, the caller going on meanwhile.  A handler of a
    // socket, port or timer asks this way: its timer fires on and its
    // socket is served while the box stands.  `answered` is never called
    // once `context` is gone.  Boxes without a screen answer at once.
    virtual void ask(const BoxRequest& box, QObject* context, std::function<void(BoxAnswer)> answered)
    {
        (void)context;
        const BoxAnswer answer = show(box);
        if (answered) answered(answer);
    }
    // Closes the box of a key while it is shown (what it said is no longer
    // true); nothing when none is.
    virtual void close(const QString& key) { (void)key; }
};

// Answers boxes by script and keeps every box shown; never blocks.  A
// question without a scripted answer is answered `defaultAnswer`.  `show`
// answers at once (its caller waits for the answer); a box given to `ask`
// is answered as a navigator answers it: from the event loop, after `ask`
// has returned (`holdAnswers`: only when the scene calls `answerPending`
// or `answerNext`), and never once its context is gone.
class ScriptedMessageBoxes final : public IMessageBoxes {
public:
    ~ScriptedMessageBoxes() override { *life_ = false; }
    BoxAnswer show(const BoxRequest& box) override
    {
        shown.push_back(box);
        if (passTo) return passTo->show(box);
        if (onShow) onShow(box);
        return scripted(box);
    }
    void ask(const BoxRequest& box, QObject* context, std::function<void(BoxAnswer)> answered) override
    {
        shown.push_back(box);
        if (passTo) {
            passTo->ask(box, context, std::move(answered));
            return;
        }
        if (onShow) onShow(box);
        pending_.push_back({box, QPointer<QObject>(context), context != nullptr, std::move(answered)});
        if (holdAnswers) return;
        // Queued behind what the event loop has now: the caller has returned
        // long before.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [life = std::weak_ptr<bool>(life_), self = this] {
                if (const auto alive = life.lock(); alive && *alive) self->answerNext();
            },
            Qt::QueuedConnection);
    }
    void close(const QString& key) override
    {
        closed.push_back(key);
        if (passTo) passTo->close(key);
    }
    // Questions asked and not answered yet.
    std::size_t pendingCount() const { return pending_.size(); }
    // Answers the oldest question still standing: by `answer`, else by the
    // script.  False when none stands.
    bool answerNext(std::optional<BoxAnswer> answer = std::nullopt)
    {
        if (pending_.empty()) return false;
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        const BoxAnswer a = answer ? *answer : scripted(p.box);
        if (p.hadContext && !p.context) return true;  // its asker is gone: no answer
        if (p.answered) p.answered(a);
        return true;
    }
    // Answers every question standing now, oldest first; how many.
    int answerPending()
    {
        int n = 0;
        for (std::size_t k = pending_.size(); k > 0 && answerNext(); --k) ++n;
        return n;
    }
    // The boxes of the screen answer instead of the script (a scene with
    // the real widgets); the boxes are still kept in `shown`.
    IMessageBoxes* passTo = nullptr;
    std::vector<BoxRequest> shown;
    std::vector<QString> closed;  // the keys of close(), in order
    std::deque<BoxAnswer> answers;
    BoxAnswer defaultAnswer = BoxAnswer::No;
    // Questions given to `ask` wait for `answerPending`/`answerNext`.
    bool holdAnswers = false;
    // Called when a box is shown or asked: a test may run ticks here, as a
    // box's own event loop would.
    std::function<void(const BoxRequest&)> onShow;

private:
    struct Pending {
        BoxRequest box;
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void(BoxAnswer)> answered;
    };
    BoxAnswer scripted(const BoxRequest& box)
    {
        if (!box.question) return BoxAnswer::Ok;
        if (answers.empty()) return defaultAnswer;
        const BoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<Pending> pending_;
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// Boxes written to a log line each and answered without a window, for runs
// without an operator (the demo, the process tests).
class LoggedMessageBoxes final : public IMessageBoxes {
public:
    explicit LoggedMessageBoxes(std::function<void(const QString&)> log, BoxAnswer questionAnswer = BoxAnswer::No)
        : log_(std::move(log)), answer_(questionAnswer)
    {}
    BoxAnswer show(const BoxRequest& box) override;

private:
    std::function<void(const QString&)> log_;
    BoxAnswer answer_;
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // Empty when cancelled.
    virtual QString openFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString saveFile(const QString& caption, const QString& folder, const QString& filter) = 0;
};

class ScriptedFileDialogs final : public IFileDialogs {
public:
    QString openFile(const QString&, const QString&, const QString&) override { return next(); }
    QString saveFile(const QString&, const QString&, const QString&) override { return next(); }
    std::deque<QString> answers;
    int asked = 0;

private:
    QString next()
    {
        ++asked;
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The mouse pointer: question boxes move it onto their buttons first.
class IPointer {
public:
    virtual ~IPointer() = default;
    virtual QPoint position() const = 0;
    virtual void moveTo(QPoint screen) = 0;
};

class FakePointer final : public IPointer {
public:
    QPoint position() const override { return at; }
    void moveTo(QPoint p) override
    {
        at = p;
        moves.push_back(p);
    }
    QPoint at;
    std::vector<QPoint> moves;
};

// The power-off of the computer after an explicit switch-off.
class IPowerOff {
public:
    virtual ~IPowerOff() = default;
    // True when a power-off was started.
    virtual bool powerOff() = 0;
};

// Runs the configured command (program and arguments) detached; an empty
// command does nothing, which is the default: the program never powers the
// computer off unless a command is configured.
class CommandPowerOff final : public IPowerOff {
public:
    explicit CommandPowerOff(QStringList command) : command_(std::move(command)) {}
    bool powerOff() override;
    const QStringList& command() const { return command_; }

private:
    QStringList command_;
};

class FakePowerOff final : public IPowerOff {
public:
    bool powerOff() override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

}  // namespace bridge
