/*
 * Searches the AIS record file by name, MMSI, IMO number or call sign, shows one record at a time
 * and starts a replay at that record's time. The active key decides both the highlighted field and
 * the index searched; a click in a field or the Left and Right keys change it. Up, Down and the
 * two arrow buttons lead to searchStep, which starts from the typed text while typed_ is set and
 * otherwise from the record on show. showRecord then fills the fields and sets recordTime_, which
 * btnShowClick hands to the host.
 */
#include "mainwindow/dialogs/ais_database_dialog.h"

#include "mainwindow/dialogs/grid_cells.h"
#include "platform/cp1252.h"
#include "records/record_files.h"

#include <QDateTime>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>

#include <cstring>
#include <ctime>

namespace dialogs {

namespace {

constexpr int kNameKey = records::key::AisName;
constexpr int kMmsiKey = records::key::AisMmsi;
constexpr int kImoKey = records::key::AisImo;
constexpr int kCallKey = records::key::AisCallSign;

// Reads the leading digits and stops at the first other character: "123abc" gives 123, an empty
// text 0. The sum is 64 bits wide so that a value over 2147483647 is noticed before it overflows,
// and that maximum is returned instead.
std::int32_t leadingInt(const QString& text)
{
    std::int64_t value = 0;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit()) break;
        value = value * 10 + c.digitValue();
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return std::int32_t(value);
}

// The text ends at its first zero byte or, if it has none, at the field's full width. A record too
// short to hold the field gives an empty text.
std::string textField(const records::Bytes& r, std::size_t offset, std::size_t size)
{
    if (r.size() < offset + size) return {};
    const char* p = reinterpret_cast<const char*>(r.data() + offset);
    return std::string(p, strnlen(p, size));
}

std::int32_t intField(const records::Bytes& r, std::size_t offset)
{
    std::int32_t v = 0;
    // Copied bytewise because the record's numbers sit at offsets such as 2 and 6, which need not
    // be aligned for a 32-bit read. A short record gives 0.
    if (r.size() >= offset + 4) std::memcpy(&v, r.data() + offset, 4);
    return v;
}

}  // namespace

double localDateTimeDays(std::chrono::system_clock::time_point utc)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(utc);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Shifting by the zone's offset makes the day fraction local time: two hours east of UTC adds
    // 7200 / 86400, about 0.083 day.
    const double local = double(t) + double(tm.tm_gmtoff);
    return local / 86400.0 + kUnixEpochDays;
}

AisDatabaseDialog::AisDatabaseDialog(records::IsamFile* aisFile, platform::IClock& clock, IMainFrame& frame,
                                     IAisDatabaseHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      file_(aisFile),
      clock_(clock),
      frame_(frame),
      host_(host),
      edName_(new QLineEdit(this)),
      edMmsi_(new QLineEdit(this)),
      edImo_(new QLineEdit(this)),
      edCall_(new QLineEdit(this)),
      btnShow_(new QPushButton(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this))
{
    setObjectName(QStringLiteral("AisDbDlg"));
    setWindowTitle(QStringLiteral("Ais data"));
    setFont(dialogFont());
    edName_->setObjectName(QStringLiteral("edName"));
    edName_->setToolTip(QStringLiteral("Target info text"));
    edMmsi_->setObjectName(QStringLiteral("edMmsi"));
    edImo_->setObjectName(QStringLiteral("edImo"));
    edCall_->setObjectName(QStringLiteral("edCall"));
    btnShow_->setObjectName(QStringLiteral("btnShow"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setObjectName(QStringLiteral("udSeekUp"));
    down_->setObjectName(QStringLiteral("udSeekDown"));
    for (QLineEdit* e : {edName_, edMmsi_, edImo_, edCall_}) {
        // Tab does not reach the fields; the Left and Right keys move between them through
        // selectKeyField.
        e->setFocusPolicy(Qt::ClickFocus);
        e->installEventFilter(this);
        if (e != edMmsi_ && e != edImo_)
            connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
                // setText puts the cursor at the end, so its place is kept for typing in the
                // middle of a text. setText does not emit textEdited, so this handler does not
                // call itself.
                const int pos = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(pos);
            });
    }
    // One character less than the 21 and 8 bytes that showRecord reads for the name and the call
    // sign.
    edName_->setMaxLength(20);
    edCall_->setMaxLength(7);
    auto* g = new QGridLayout(this);
    g->addWidget(edName_, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("MMSI"), this), 1, 0);
    g->addWidget(edMmsi_, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("IMO"), this), 1, 2);
    g->addWidget(edImo_, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("CALL:"), this), 2, 0);
    g->addWidget(edCall_, 2, 1);
    g->addWidget(btnShow_, 3, 0, 1, 4);
    g->addWidget(up_, 0, 4);
    g->addWidget(down_, 1, 4);
    connect(up_, &QToolButton::clicked, this, [this] { searchStep(1); });
    connect(down_, &QToolButton::clicked, this, [this] { searchStep(2); });
    connect(btnShow_, &QPushButton::clicked, this, [this] { btnShowClick(); });
    highlightKeyField();
}

QLineEdit* AisDatabaseDialog::fieldOfKey(int key) const
{
    switch (key) {
    case kMmsiKey: return edMmsi_;
    case kImoKey: return edImo_;
    case kCallKey: return edCall_;
    default: return edName_;
    }
}

void AisDatabaseDialog::setActiveKey(int key)
{
    activeKey_ = key;
    highlightKeyField();
}

void AisDatabaseDialog::highlightKeyField()
{
    for (QLineEdit* e : {edName_, edMmsi_, edImo_, edCall_}) {
        QPalette pal = e->palette();
        // The colours come from the dialog's palette, not the field's own, so a field that loses
        // the highlight gets its normal colours back.
        pal.setColor(
            QPalette::Base,
            e == fieldOfKey(activeKey_) ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
        pal.setColor(
            QPalette::Text,
            e == fieldOfKey(activeKey_) ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
        e->setPalette(pal);
    }
}

void AisDatabaseDialog::selectKeyField(int d)
{
    int position = 0;
    QWidget* focus = focusWidget();
    if (focus == edName_) position = 1;
    if (focus == edMmsi_) position = 2;
    if (focus == edImo_) position = 3;
    if (focus == edCall_) position = 4;
    const int sum = position + d;
    // Indexed by the focused field's position, 1 to 4, plus the step; the extra entry at each end
    // makes the move wrap. Right from the call sign gives 4 + 1 = 5, the name; Left from the name
    // gives 0, the call sign. With no field focused, Right picks the name and Left gives -1, which
    // changes nothing.
    static constexpr int kRing[] = {kCallKey, kNameKey, kMmsiKey, kImoKey, kCallKey, kNameKey};
    if (sum >= 0 && sum <= 5) {
        activeKey_ = kRing[sum];
        fieldOfKey(activeKey_)->setFocus();
    }
    highlightKeyField();
}

void AisDatabaseDialog::searchStep(int direction)
{
    if (!file_) return;
    // The search key is a whole zeroed record with only the searched field filled in, at the same
    // offset where showRecord reads it.
    records::Bytes key(records::kAisInfoSize, 0);
    records::Bytes found;
    int result = records::IsamNotFound;
    if (typed_) {
        switch (activeKey_) {
        case kNameKey: {
            const std::string s = platform::toCp1252(edName_->text(), ' ');
            // At most 12 bytes of the name take part in the search: "NORTHERN LIGHT" is looked up
            // as "NORTHERN LIG".
            std::memcpy(key.data() + 18, s.data(), std::min<std::size_t>(s.size(), 12));
            break;
        }
        case kMmsiKey: {
            const std::int32_t v = leadingInt(edMmsi_->text());
            std::memcpy(key.data() + 2, &v, 4);
            break;
        }
        case kImoKey: {
            const std::int32_t v = leadingInt(edImo_->text());
            std::memcpy(key.data() + 6, &v, 4);
            break;
        }
        default: {
            const std::string s = platform::toCp1252(edCall_->text(), ' ');
            std::memcpy(key.data() + 10, s.data(), std::min<std::size_t>(s.size(), 8));
            break;
        }
        }
        result = direction == 1 ? file_->firstGreater(activeKey_, key, found) : file_->lastLess(activeKey_, key, found);
    } else {
        const std::int32_t mmsi = leadingInt(edMmsi_->text());
        std::memcpy(key.data() + 2, &mmsi, 4);
        // The shown record is found again by its MMSI, whichever key is active; the step then
        // follows the active key's order. If it is not found, the search goes upward by MMSI for
        // either direction.
        result = file_->readExact(kMmsiKey, key, found);
        if (result == records::IsamOk)
            result = direction == 1 ? file_->next(activeKey_, found) : file_->previous(activeKey_, found);
        else
            result = file_->firstGreater(kMmsiKey, key, found);
    }
    // A read that finds nothing keeps the dialog's last record.
    if (result == records::IsamOk && found.size() >= std::size_t(records::kAisInfoSize)) record_ = std::move(found);
    // Runs after a failed search too: text that led nowhere is replaced by the last record, or
    // stays if no record has been read yet.
    showRecord();
    typed_ = false;
}

void AisDatabaseDialog::showRecord()
{
    if (record_.size() < std::size_t(records::kAisInfoSize)) return;
    const std::int32_t mmsi = intField(record_, 2);
    const std::int32_t imo = intField(record_, 6);
    edName_->setText(platform::fromCp1252(textField(record_, 18, 21)));
    edMmsi_->setText(QString::number(mmsi));
    // Padded with zeros to nine digits, so 1234567 shows as 001234567; leadingInt reads it back as
    // the same number.
    edImo_->setText(QStringLiteral("%1").arg(imo, 9, 10, QLatin1Char('0')));
    edCall_->setText(platform::fromCp1252(textField(record_, 10, 8)));
    host_.setReplayFocusMmsi(mmsi);
    const std::int32_t stored = intField(record_, 74);
    const auto now = clock_.nowUtc();
    const std::int64_t nowUtc = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The record's age in days is taken off the local time now: a record stored 43200 seconds ago
    // lies half a day back.
    recordTime_ = localDateTimeDays(now) - double(nowUtc - stored) / 86400.0;
    // Day 0 is 30 December 1899, so 1.5 means noon on the 31st. The C locale below keeps day and
    // month names English on any system.
    const QDateTime local =
        QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(std::llround(recordTime_ * 86400000.0)));
    btnShow_->setText(QLocale::c().toString(local, QStringLiteral("dddd, d MMMM yyyy  hh:mm")));
}

void AisDatabaseDialog::btnShowClick()
{
    if (edMmsi_->text().isEmpty()) return;
    host_.startReplayAt(recordTime_);
    hide();
}

void AisDatabaseDialog::previewKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // After a name is typed in the cleared dialog, the first Enter searches; a record found
        // fills the MMSI, so the next Enter starts the replay.
        if (!edMmsi_->text().isEmpty())
            btnShowClick();
        else
            searchStep(1);
        break;
    case Qt::Key_Left: selectKeyField(-1); break;
    case Qt::Key_Right: selectKeyField(1); break;
    case Qt::Key_Up: searchStep(1); break;
    case Qt::Key_Down: searchStep(2); break;
    default: break;
    }
}

bool AisDatabaseDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::KeyPress) {
        // The filter runs before the field handles the key, so a search uses the text as it stands
        // on screen.
        previewKey(static_cast<QKeyEvent*>(event)->key());
        // Must follow previewKey, since searchStep clears the flag. After any key in a field,
        // arrows included, the next search therefore starts from the field's text, while repeated
        // button clicks step on from the shown record.
        typed_ = true;        // the field's own key handler
        return !isVisible();  // hidden by Enter: the key goes no further
    }
    if (field && event->type() == QEvent::MouseButtonPress) {
        setActiveKey(field == edMmsi_ ? kMmsiKey : field == edImo_ ? kImoKey : field == edCall_ ? kCallKey : kNameKey);
    }
    return QWidget::eventFilter(watched, event);
}

void AisDatabaseDialog::showEvent(QShowEvent* event)
{
    const MainFrameGeometry g = frame_.geometry();
    adjustSize();
    // Places the dialog at the bottom, left of the right panel; adjustSize comes first because its
    // size is used here. With a 1920 x 1080 main window, a 300 px panel and a 250 x 150 dialog,
    // the corner is at 1370, 930.
    move(g.mainWidth - g.rightPanelWidth - width(), g.mainHeight - height());
    // Only the fields are emptied; record_ stays. An empty MMSI counts as 0, so a step without
    // typing searches upward by MMSI from 0.
    for (QLineEdit* e : {edName_, edMmsi_, edImo_, edCall_}) e->clear();
    btnShow_->setText(QString());
    setActiveKey(kNameKey);
    edName_->setFocus();
    QWidget::showEvent(event);
}

void AisDatabaseDialog::hideEvent(QHideEvent* event)
{
    // Every way of hiding the dialog passes here, including the hide() after a replay is started,
    // so the host's button is released in each case.
    host_.releaseAisDbButton();
    QWidget::hideEvent(event);
}

}  // namespace dialogs
