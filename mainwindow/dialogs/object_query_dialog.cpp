/*
 * Shows a picked chart object for viewing and editing and hands the edits back to
 * bridge::ObjectQuery. The show methods store what was open, load a QueryView and put it into the
 * widgets; SaveObject turns the widgets back into QueryEdits. open_ says that something is waiting
 * to be stored, so a loaded object is saved at most once, and filling_ keeps changes made by the
 * program from counting as edits. Saving hangs on hiding: the OK button only hides the dialog.
 * Pictures named in a note are read within size limits and opened in a separate viewer.
 */
#include "mainwindow/dialogs/object_query_dialog.h"

#include "mainwindow/dialogs/on_screen_keyboard.h"
#include "bridge/input/pointer_moves.h"
#include "platform/cp1252.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// Passed to QImageReader, which refuses a picture needing more memory. At 4 bytes a pixel, 4096 x
// 4096 is exactly 64 MB and just fits.
constexpr int kAllocationLimitMb = 64;
// Limits each side in pixels, which also stops long thin pictures that the memory limit would let
// through: 20000 x 100 needs only about 8 MB but is refused.
constexpr int kMaxPictureSide = 12000;

}  // namespace

QImage ReadPictureBounded(const QString& file, QString* error)
{
    QImageReader reader(file);
    reader.setAllocationLimit(kAllocationLimitMb);
    // Asks for the size before anything is decoded. A format that cannot tell it in advance gives
    // an invalid size, and then the allocation limit alone bounds the read.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) {
        if (error) *error = QStringLiteral("The picture is too large (%1 x %2).").arg(size.width()).arg(size.height());
        return {};
    }
    QImage image = reader.read();
    // A null image is the sign of failure; the error text is optional and is written only when the
    // caller passed a place for it.
    if (image.isNull() && error) *error = QStringLiteral("The picture cannot be read: %1").arg(reader.errorString());
    return image;
}

ObjectPictureViewer::ObjectPictureViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ObjPic"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    // The picture stretches with the label, so the + and - buttons need only resize the window.
    label_->setScaledContents(true);
    label_->setObjectName(QStringLiteral("Image1"));
    layout->addWidget(label_, 1);
    auto* row = new QHBoxLayout;
    auto* plus = new QPushButton(QStringLiteral("+"), this);
    plus->setObjectName(QStringLiteral("Button1"));
    auto* minus = new QPushButton(QStringLiteral("-"), this);
    minus->setObjectName(QStringLiteral("Button2"));
    row->addWidget(plus);
    row->addWidget(minus);
    layout->addLayout(row);
    connect(plus, &QPushButton::clicked, this, &ObjectPictureViewer::grow);
    connect(minus, &QPushButton::clicked, this, &ObjectPictureViewer::shrink);
}

void ObjectPictureViewer::setPicture(const QImage& image, const QString& caption)
{
    image_ = image;
    setWindowTitle(caption);
    label_->setPixmap(QPixmap::fromImage(image));
    // 500 pixels high, as wide as the picture's shape asks.
    const int w = image.height() > 0 ? image.width() * 500 / image.height() + 12 : 512;
    // A 1600 x 1200 picture gives 1600 * 500 / 1200 = 666, plus 12, so 678 wide. An image without
    // height takes 512, the width of a square one.
    resize(w, 537);
}

void ObjectPictureViewer::grow()
{
    // Checked before the step, so the last one may pass 900: 537 grows to 681, 854 and 1061, and
    // there the button stops working.
    if (height() > 900) return;
    resize(int(width() * 1.2) + 12, int(height() * 1.2) + 37);
}

void ObjectPictureViewer::shrink()
{
    if (height() < 200) return;
    // Whole-number steps: 537 becomes 447 + 37 = 484. The added 37 makes repeated presses settle
    // at 222, where 222 * 5 / 6 + 37 is 222 again.
    resize(width() * 5 / 6 + 12, height() * 5 / 6 + 37);
}

// The query is held by reference and must outlive the dialog, because hiding the dialog still
// saves through it.
ObjectQueryDialog::ObjectQueryDialog(bridge::ObjectQuery& query, std::filesystem::path infoFolder, QWidget* parent)
    : QDialog(parent), query_(query), infoFolder_(std::move(infoFolder)), viewer_(new ObjectPictureViewer(this))
{
    setObjectName(QStringLiteral("QueryDlg"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Not modal, so the chart stays usable and another object can be shown while the dialog is
    // open.
    setModal(false);
    // The fields and buttons on the left; the on-screen keyboard at the
    // right edge (9 px margin), as wide as its keys need.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(9, 9, 9, 9);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(grid, 1);

    grid->addWidget(new QLabel(QStringLiteral("Displayed text"), this), 0, 0);
    Text = new QLineEdit(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setMaxLength(29);
    grid->addWidget(Text, 0, 1, 1, 4);
    ObjData = new QPlainTextEdit(this);
    ObjData->setObjectName(QStringLiteral("ObjData"));
    ObjData->setReadOnly(true);
    grid->addWidget(ObjData, 1, 0, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Additional text"), this), 2, 0);
    ObjInfo = new QPlainTextEdit(this);
    ObjInfo->setObjectName(QStringLiteral("ObjInfo"));
    grid->addWidget(ObjInfo, 3, 0, 1, 5);

    dtTime = new QTimeEdit(this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dtTime->setDisplayFormat(QStringLiteral("HH:mm"));
    udSpd = new QSpinBox(this);
    udSpd->setObjectName(QStringLiteral("udSpd"));
    // Counts tenths of a knot, so the range is 0.0 to 99.9 kt. The read-only edSpd beside it shows
    // the value in knots.
    udSpd->setRange(0, 999);
    edSpd = new QLineEdit(QStringLiteral("0 kt."), this);
    edSpd->setObjectName(QStringLiteral("edSpd"));
    edSpd->setReadOnly(true);
    ckWarning = new QCheckBox(QStringLiteral("Warning before wp."), this);
    ckWarning->setObjectName(QStringLiteral("ckWarning"));
    rbMinutes = new QRadioButton(QStringLiteral("Minutes"), this);
    rbMinutes->setObjectName(QStringLiteral("rbMinutes"));
    // The two radio buttons share a parent, so Qt unchecks one when the other is checked.
    rbNm = new QRadioButton(QStringLiteral("Nm"), this);
    rbNm->setObjectName(QStringLiteral("rbNm"));
    seMinutes = new QSpinBox(this);
    seMinutes->setObjectName(QStringLiteral("seMinutes"));
    seMinutes->setRange(0, 1440);
    ckFill = new QCheckBox(QStringLiteral("Fill"), this);
    ckFill->setObjectName(QStringLiteral("ckFill"));
    auto* controls = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{dtTime, edSpd, udSpd, ckWarning, rbMinutes, rbNm, seMinutes, ckFill})
        controls->addWidget(w);
    grid->addLayout(controls, 4, 0, 1, 5);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    QueryBtn = new QPushButton(QStringLiteral("Query chart"), this);
    QueryBtn->setObjectName(QStringLiteral("QueryBtn"));
    FileBtn = new QPushButton(QStringLiteral("Picture file"), this);
    FileBtn->setObjectName(QStringLiteral("FileBtn"));
    WpBtn = new QPushButton(QStringLiteral("Info WP 1"), this);
    WpBtn->setObjectName(QStringLiteral("WpBtn"));
    // The buttons left to right, their widths set by the form's size.
    auto* buttonRow = new QHBoxLayout;
    for (QPushButton* b : {OKBtn, QueryBtn, FileBtn, WpBtn}) buttonRow->addWidget(b);
    buttonRow->addStretch(1);
    grid->addLayout(buttonRow, 5, 0, 1, 5);

    // Both keyboards exist from the start, and FormResize decides which one shows, if any.
    iKeyBoard1 = new OnScreenKeyboard(OnScreenKeyboard::Layout::English, this);
    iKeyBoard2 = new OnScreenKeyboard(OnScreenKeyboard::Layout::Norwegian, this);
    auto* keys = new QVBoxLayout;
    for (OnScreenKeyboard* k : {iKeyBoard1, iKeyBoard2}) {
        k->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        keys->addWidget(k);
    }
    keys->addStretch(1);
    outer->addLayout(keys);
    iKeyBoard2->hide();
    // keyTarget_ is read at each key press, not when the receiver is set, so typing follows the
    // field that last had the focus.
    for (OnScreenKeyboard* k : {iKeyBoard1, iKeyBoard2})
        k->setReceiver([this](const QString& text, int key) { typeInto(keyTarget_, text, key); });
    keyTarget_ = Text;

    // Messages and the file choice go through these two callables, and their uses first check that
    // one is set.
    showError = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Error !"), text); };
    pickPicture = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(infoFolder_.string()),
                                            QStringLiteral("Picture files (*.jpg)"));
    };

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::hide);
    connect(QueryBtn, &QPushButton::clicked, this, [this] {
        // Hiding comes first, so the edits are stored and the pointer is put back before the chart
        // query is requested.
        hide();
        emit queryChartRequested();
    });
    connect(FileBtn, &QPushButton::clicked, this, &ObjectQueryDialog::FileBtnClick);
    connect(WpBtn, &QPushButton::clicked, this, &ObjectQueryDialog::WpBtnClick);
    // Shared by the edit controls. The setters in fill() fire the same signals, and filling_
    // filters those out.
    const auto changed = [this] {
        if (!filling_) changed_ = true;
    };
    connect(dtTime, &QTimeEdit::timeChanged, this, changed);
    connect(ckFill, &QCheckBox::toggled, this, changed);
    // The text follows the value even while filling: 125 shows as "12.5 kt.".
    connect(udSpd, &QSpinBox::valueChanged, this, [this, changed](int v) {
        edSpd->setText(QString::asprintf("%.1f kt.", v * 0.1));
        changed();
    });
    // The unit and the amount mean something only with the warning on, so they appear and vanish
    // with it.
    connect(ckWarning, &QCheckBox::toggled, this, [this, changed](bool on) {
        rbMinutes->setVisible(on);
        rbNm->setVisible(on);
        seMinutes->setVisible(on);
        changed();
    });
    connect(rbMinutes, &QRadioButton::toggled, this, changed);
    connect(rbNm, &QRadioButton::toggled, this, changed);
    connect(seMinutes, &QSpinBox::valueChanged, this, changed);
    // The on-screen keys type into the field that had the focus last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus going anywhere else, to a button or out of the program, leaves the target as it
        // was, so the keys still have a field to type into.
        if (now == Text || now == ObjInfo) keyTarget_ = now;
    });
}

ObjectQueryDialog::~ObjectQueryDialog()
{
    // Focus changes while the widgets are torn down must not reach this object.
    disconnect(qApp, nullptr, this, nullptr);
}

void ObjectQueryDialog::setLanguage(const QString& language)
{
    language_ = language;
    FormResize();
}

// A null moves turns the pointer handling off. Otherwise the bare pointer is kept and must stay
// valid as long as the dialog can be shown or hidden.
void ObjectQueryDialog::usePointer(bridge::PointerMoves* moves, std::function<bool()> routeBeingDrawn)
{
    pointer_ = moves;
    routeBeingDrawn_ = std::move(routeBeingDrawn);
}

void ObjectQueryDialog::setScreenWidth(int width)
{
    // A width of 0 or less brings back the width of the actual screen.
    screenWidth_ = width;
    FormResize();
}

int ObjectQueryDialog::screenWidth() const
{
    if (screenWidth_ > 0) return screenWidth_;
    const QScreen* s = screen();
    return s ? s->geometry().width() : 0;
}

void ObjectQueryDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Fits the buttons and the keyboard to the current width, language and object kind, so it has to
// run again whenever one of these changes. It may resize the dialog itself and so be entered again
// through resizeEvent; that ends because the width is then no longer below the wanted one and
// sizes already right are not set again.
void ObjectQueryDialog::FormResize()
{
    // The on-screen keyboard only where the screen leaves room for it.
    const bool wide = screenWidth() >= kKeyboardScreenWidth;
    const bool norsk = language_.compare(QStringLiteral("norsk"), Qt::CaseInsensitive) == 0;
    OnScreenKeyboard* keyboard = norsk ? iKeyBoard2 : iKeyBoard1;
    const int margin = 9;
    const int spacing = layout() ? std::max(layout()->spacing(), 0) : 0;
    const int keyboardWidth = keyboard->sizeHint().width();
    // With the keyboard the form is wide enough for readable buttons beside it.
    const int wanted = std::min(screenWidth(), keyboardWidth + kFieldsWidth);
    // Only widens, and only a visible dialog; a form the user has made wider keeps its width.
    if (wide && isVisible() && width() < wanted) resize(wanted, height());

    // The buttons share the width left of the keyboard: a quarter each for
    // routes (with "Info WP 1"), else a third.  Set before the keyboard
    // shows, so the old widths never hold the form wider.
    WpBtn->setVisible(isRoute_);
    const int buttons = isRoute_ ? 4 : 3;
    const int keyboardLeft = wide ? width() - margin - keyboardWidth : width();
    const int room = keyboardLeft - margin - (wide ? spacing : margin);
    // With width 800, keyboard 300, spacing 6 and a route: the keyboard starts at 800 - 9 - 300 =
    // 491, the room is 491 - 9 - 6 = 476, and each button gets (476 - 18) / 4 = 114. Without the
    // keyboard three buttons share 782 and get 256 each. The floor of 40 also catches a negative
    // room.
    const int each = std::max(40, (room - (buttons - 1) * spacing) / buttons);
    for (QPushButton* b : {OKBtn, QueryBtn, FileBtn, WpBtn})
        if (b->minimumWidth() != each || b->maximumWidth() != each) b->setFixedWidth(each);

    // The keyboard takes the form's height less 34, at its right edge.
    const int keyboardHeight = std::max(0, height() - 34);
    for (OnScreenKeyboard* k : {iKeyBoard1, iKeyBoard2})
        if (k->height() != keyboardHeight || k->width() != k->sizeHint().width())
            k->setFixedSize(k->sizeHint().width(), keyboardHeight);
    // At most one keyboard shows; on a narrow screen both stay hidden whatever the language.
    iKeyBoard1->setVisible(wide && !norsk);
    iKeyBoard2->setVisible(wide && norsk);
}

QPoint ObjectQueryDialog::okButtonPointerTarget() const
{
    // 90 px right of the dialog's left edge, within the button.
    const QRect ok(OKBtn->mapToGlobal(QPoint(0, 0)), OKBtn->size());
    // Works in screen coordinates. With the dialog at x = 200 the aim is 290; a button reaching
    // only from 209 to 248 pulls it back to 248.
    const int x = std::clamp(mapToGlobal(QPoint(0, 0)).x() + 90, ok.left(), ok.right());
    return QPoint(x, ok.center().y());
}

void ObjectQueryDialog::pointerOntoOk()
{
    if (!pointer_ || !pointer_->hasPointer()) return;
    // Runs right after show(), when a layout pass may still be pending; without this the button
    // could be measured at its old place.
    if (layout()) layout()->activate();
    // Another object shown while open keeps the position from the first opening.
    if (!pointerBefore_) pointerBefore_ = pointer_->position();
    pointer_->moveTo(okButtonPointerTarget());
}

void ObjectQueryDialog::pointerBack()
{
    // Taken and forgotten in one step, so the pointer goes back at most once per opening, and a
    // position dropped by the returns below does not turn up at a later hide.
    const std::optional<QPoint> before = std::exchange(pointerBefore_, std::nullopt);
    if (!pointer_ || !before) return;
    // While a route is being drawn the pointer stays where it is, as a jump would disturb the
    // drawing.
    if (routeBeingDrawn_ && routeBeingDrawn_()) return;
    pointer_->moveTo(*before);
}

// Chooses by the target's type; a null target or another kind of widget ignores the key. Backspace
// and Enter are told by the key code before the text is looked at, and Enter breaks the line only
// in the note field.
void ObjectQueryDialog::typeInto(QWidget* target, const QString& text, int key)
{
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        if (key == Qt::Key_Backspace)
            line->backspace();
        else if (!text.isEmpty())
            line->insert(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) {
        if (key == Qt::Key_Backspace)
            memo->textCursor().deletePreviousChar();
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            memo->insertPlainText(QStringLiteral("\n"));
        else if (!text.isEmpty())
            memo->insertPlainText(text);
    }
}

void ObjectQueryDialog::fill(const bridge::QueryView& view)
{
    // The setters below fire the change signals; without the flag, just showing an object would
    // mark it as edited.
    filling_ = true;
    setWindowTitle(platform::fromCp1252(view.caption));
    // Kept for SaveObject, which compares the field with it to see whether the name was changed.
    shownName_ = platform::fromCp1252(view.name);
    Text->setText(shownName_);
    Text->setModified(false);
    QString note = platform::fromCp1252(view.note);
    // The stored note has CR LF line ends and the text field works with LF alone; SaveObject turns
    // them back.
    note.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ObjInfo->setPlainText(note);
    // The note counts as modified from here on, so only later typing makes SaveObject report a
    // change.
    ObjInfo->document()->setModified(false);
    QString data = platform::fromCp1252(view.data);
    data.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ObjData->setPlainText(data);
    dtTime->setVisible(view.showTime);
    // The remainders keep the time valid: hour 24 becomes 0, where QTime would reject it.
    dtTime->setTime(QTime(view.hour % 24, view.minute % 60));
    udSpd->setVisible(view.showSpeed);
    edSpd->setVisible(view.showSpeed);
    udSpd->setValue(std::min(view.speed10, udSpd->maximum()));
    // Set directly because valueChanged stays silent when the new value equals the old one.
    edSpd->setText(QString::asprintf("%.1f kt.", udSpd->value() * 0.1));
    ckWarning->setVisible(view.showWarning);
    ckWarning->setChecked(view.warningChecked);
    rbNm->setChecked(view.warningNm);
    rbMinutes->setChecked(!view.warningNm);
    seMinutes->setValue(std::min(view.warnAmount, 1440));
    // The handler of ckWarning looks only at the tick and runs only when it changes, so the
    // visibility is settled here from both conditions.
    for (QWidget* w : std::initializer_list<QWidget*>{rbMinutes, rbNm, seMinutes})
        w->setVisible(view.showWarning && view.warningChecked);
    ckFill->setVisible(view.showFill);
    ckFill->setChecked(view.fillChecked);
    isRoute_ = view.showWpButton;
    // Needs the new isRoute_, which decides whether the buttons share the width by three or by
    // four.
    FormResize();
    filling_ = false;
    // Cleared last, so that editing starts from a clean state for the object just shown.
    changed_ = false;
}

bool ObjectQueryDialog::showObject(const records::DbObjectHeader& picked, int hitIndex, int hitPointNumber, bool legHit)
{
    // SaveObject writes to the object the query holds at that moment, so it must run before open()
    // moves the query on to the next one.
    if (open_) SaveObject();
    bridge::QueryView view;
    if (!query_.open(picked, hitIndex, hitPointNumber, view, legHit)) return false;
    // Remembered so that WpBtnClick can open the same object again at its first waypoint.
    picked_ = picked;
    setRingMode(false);
    fill(view);
    open_ = true;
    show();
    // Only after show(), since the target is measured from the button's place on the screen.
    pointerOntoOk();
    Text->setFocus();
    keyTarget_ = Text;
    return true;
}

bool ObjectQueryDialog::showPick(const bridge::ObjectPickResult& pick)
{
    if (!pick.found) return false;
    // The old object is stored before the clicked position changes, so its save still runs with
    // its own position. showObject then finds open_ cleared and does not save again.
    if (open_) SaveObject();
    query_.setClickedPosition(pick.at);
    clickedAt_ = pick.at;
    return showObject(pick.header, pick.hitIndex, pick.hitPointNumber, pick.legHit);
}

bool ObjectQueryDialog::showRingPoint(int index)
{
    if (open_) SaveObject();
    bridge::QueryView view;
    if (!query_.openRing(index, view)) {
        hide();  // what it showed was stored above; nothing stale stays up
        return false;
    }
    fill(view);
    // Comes after fill(), the reverse of showObject: fill() sets texts and shows controls which
    // ring mode then has to clear and hide.
    setRingMode(true);
    open_ = true;
    show();
    // The name field is disabled here and cannot take the focus, so it goes to the OK button.
    OKBtn->setFocus();
    return true;
}

void ObjectQueryDialog::setRingMode(bool on)
{
    // The ring's points have no name or note: the two fields are greyed.
    for (QWidget* w : std::initializer_list<QWidget*>{Text, ObjInfo}) {
        w->setEnabled(!on);
        QPalette pal = w->palette();
        // The normal colour comes from the application's palette, because the widget's own may
        // still hold the grey set for a ring point.
        pal.setColor(QPalette::Base, on ? pal.color(QPalette::Button) : QApplication::palette(w).color(QPalette::Base));
        w->setPalette(pal);
    }
    if (on) {
        Text->clear();
        ObjInfo->clear();
        for (QWidget* w :
             std::initializer_list<QWidget*>{ckWarning, rbMinutes, rbNm, seMinutes, ckFill, WpBtn, FileBtn})
            w->setVisible(false);
    } else {
        // Only this button is brought back here; whether the others show is settled by fill() from
        // the view.
        FileBtn->setVisible(true);
    }
}

bridge::QuerySaveResult ObjectQueryDialog::SaveObject()
{
    bridge::QuerySaveResult result;
    if (!open_) return result;
    // Cleared before any work: a message box below runs its own event loop, and a hide during it
    // would otherwise save a second time.
    open_ = false;
    if (query_.ringIndex() >= 0) {
        // A ring point: nothing to store; the fields take names and notes again.
        query_.save({});
        setRingMode(false);
        return result;
    }
    bridge::QueryEdits edits;
    edits.dataChanged = changed_;
    // Compares the text itself, so a name typed over and then restored does not count as changed.
    // The note goes by the document's modified flag instead.
    edits.nameModified = Text->text() != shownName_;
    edits.name = platform::toCp1252(Text->text());
    edits.noteModified = ObjInfo->document()->isModified();
    QString note = ObjInfo->toPlainText();
    note.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    edits.note = platform::toCp1252(note);
    // Measured after the conversion, so the limit applies to the stored bytes and a line break
    // counts as two. A longer note is cut and reported, but the rest of the edits are still saved.
    if (edits.note.size() > bridge::ObjectQuery::kNoteLimit) {
        edits.note.resize(bridge::ObjectQuery::kNoteLimit);
        if (showError) showError(QStringLiteral("The note is longer than 4800 characters; its end was not stored."));
    }
    edits.fill = ckFill->isChecked();
    edits.hour = dtTime->time().hour();
    edits.minute = dtTime->time().minute();
    edits.speed10 = udSpd->value();
    // 0 is no warning, 1 a warning in minutes and 2 one in nautical miles; an unticked box gives 0
    // whichever unit is chosen.
    edits.warnMode = ckWarning->isChecked() ? (rbNm->isChecked() ? 2 : 1) : 0;
    edits.warnAmount = seMinutes->value();
    result = query_.save(edits);
    if (!result.error.empty() && showError) showError(QString::fromStdString(result.error));
    changed_ = false;
    // Sent after a failed save too, with the error in the result, but not for a ring point, which
    // returns earlier.
    emit saved(result);
    return result;
}

void ObjectQueryDialog::hideEvent(QHideEvent* event)
{
    viewer_->hide();
    // Catches each way of closing the dialog. If the object was already stored, open_ is false and
    // this does nothing.
    SaveObject();
    pointerBack();
    QDialog::hideEvent(event);
}

void ObjectQueryDialog::FileBtnClick()
{
    const std::string note = platform::toCp1252(ObjInfo->toPlainText());
    // The button has two uses: a note that already names a picture gets it shown, otherwise a file
    // is chosen and its name put into the note. The note as it stands in the field counts, saved
    // or not.
    if (const auto path = bridge::NotePicturePath(note)) {
        // A path in the note may point anywhere, so it must resolve to a place under the info
        // folder before the file is opened.
        const auto file = bridge::PictureUnderInfoFolder(*path, infoFolder_);
        if (!file) {
            if (showError)
                showError(QStringLiteral("Pictures are shown only from the info folder: %1")
                              .arg(platform::fromCp1252(*path)));
            return;
        }
        QString error;
        const QImage image = ReadPictureBounded(QString::fromStdString(file->string()), &error);
        if (image.isNull()) {
            if (showError) showError(error);
            return;
        }
        viewer_->setPicture(image, platform::fromCp1252(*path));
        viewer_->show();
        return;
    }
    const QString chosen = pickPicture ? pickPicture() : QString();
    if (chosen.isEmpty()) return;
    // The file dialog only starts in the info folder and the user can leave it, so the choice goes
    // through the same check.
    const auto file = bridge::PictureUnderInfoFolder(chosen.toStdString(), infoFolder_);
    if (!file) {
        if (showError) showError(QStringLiteral("Choose a picture inside the info folder: %1").arg(chosen));
        return;
    }
    // Kept relative to the info folder, so the note stays valid when the
    // program folder moves.
    std::error_code ec;
    const auto relative = std::filesystem::relative(*file, std::filesystem::weakly_canonical(infoFolder_, ec), ec);
    // If no relative path can be formed, the full one is written instead. The generic form uses
    // forward slashes.
    const QString name = QString::fromStdString(ec ? file->string() : relative.generic_string());
    QTextCursor c(ObjInfo->document());
    c.movePosition(QTextCursor::Start);
    // Becomes the first line of the note, ahead of the existing text: quay.jpg in the subfolder
    // harbour gives "<harbour/quay.jpg>".
    c.insertText(QStringLiteral("<%1>\n").arg(name));
    ObjInfo->document()->setModified(true);
}

void ObjectQueryDialog::WpBtnClick()
{
    // Stores the current edits without hiding the dialog, because the same object is then loaded
    // afresh and fill() overwrites the fields.
    SaveObject();
    bridge::QueryView view;
    // On failure open_ stays false, so the fields left on screen are not saved a second time.
    if (!query_.open(picked_, 0, 1, view)) return;
    fill(view);
    open_ = true;
}

}  // namespace dialogs
