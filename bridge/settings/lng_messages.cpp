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
        ++fatalCount_;
        lastFatal_ = QStringLiteral("%1 %2").arg(section).arg(number);
        if (onFatalStop) onFatalStop();
    }
    if (beforeBox) beforeBox();
    BoxRequest box;
    box.caption = texts_ ? texts_->caption(section) : section;
    box.text = text(section, number);
    box.fatal = fatal;
    box.question = (flags & 4) != 0;  // MB_YESNO
    box.icon = fatal ? BoxIcon::Stop : (flags & 48) == 48 ? BoxIcon::Warning : BoxIcon::Information;
    const BoxAnswer answer = boxes_.show(box);
    if (fatal && afterFatal) afterFatal();
    return answer;
}

}  // namespace bridge
