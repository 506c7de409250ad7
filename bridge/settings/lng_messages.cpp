/*
 * Shows language-file messages as boxes, either waiting for the answer or delivering it to a
 * callback. Both ways call beforeBox first and take their text from text(), which gives "Error:7"
 * for a missing number 7. A fatal message also runs onFatalStop ahead of the box and afterFatal
 * behind it.
 */
#include "bridge/settings/lng_messages.h"

namespace bridge {

QString LngMessages::text(const QString& section, int number) const
{
    QString t;
    if (texts_ && texts_->message(section, number, t)) return t;
    return QStringLiteral("Error:%1").arg(number);
}

BoxAnswer LngMessages::ShowLngMessage(const QString& section, int number, int flags)
{
    const bool fatal = (flags & kFatalMessage) != 0;
    if (fatal) {
        // Recorded first, so the count and lastFatal() are already right inside the callbacks.
        ++fatalCount_;
        lastFatal_ = QStringLiteral("%1 %2").arg(section).arg(number);
        if (onFatalStop) onFatalStop();
    }
    if (beforeBox) beforeBox();
    BoxRequest box;
    box.caption = texts_ ? texts_->caption(section) : section;
    box.text = text(section, number);
    box.fatal = fatal;
    // Bits combine: flags 36 is 32 + 4, a question with the question icon.
    box.question = (flags & 4) != 0;  // MB_YESNO
    box.icon = fatal ? BoxIcon::Stop : iconOf(flags);
    const BoxAnswer answer = boxes_.show(box);
    if (fatal && afterFatal) afterFatal();
    return answer;
}

void LngMessages::askLater(const QString& section, int number, const QString& title, QObject* context,
                           std::function<void(BoxAnswer)> answered, bool okCancel)
{
    if (beforeBox) beforeBox();
    BoxRequest box;
    box.caption = title;
    box.text = text(section, number);
    box.question = true;
    box.okCancel = okCancel;
    box.icon = BoxIcon::Question;
    boxes_.ask(box, context, std::move(answered));
}

BoxIcon LngMessages::iconOf(int flags)
{
    // The message box style's icon bits.
    switch (flags & 0x70) {
    case 16: return BoxIcon::Stop;
    case 32: return BoxIcon::Question;
    case 48: return BoxIcon::Warning;
    default: return BoxIcon::Information;
    }
}

}  // namespace bridge
