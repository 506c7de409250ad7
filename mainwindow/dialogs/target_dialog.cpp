/*
 * Shows one target of the shared target table, with panels for its AIS data, an aid to
 * navigation's report, the own ship's voyage data and text messages. ShowTarget takes the selected
 * slot into slot_, Update rewrites the texts from its record, and panelLayout picks panel and
 * height from the AIS and Message buttons. While voyage data are edited, editing_ holds off both
 * ShowTarget and Update; filling_ marks controls being loaded by code; pendingPanel_ carries a
 * received message over to the next ShowTarget. Outgoing sentences leave through
 * sendToTransponder.
 */
#include "mainwindow/dialogs/target_dialog.h"

#include "mainwindow/dialogs/grid_cells.h"
#include "platform/cp1252.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstring>

namespace dialogs {

using namespace sensors;

namespace {

// Texts in the records and sentences are in code page 1252 and the widgets use QString; q converts
// for display and c converts what was typed.
QString q(const std::string& text) { return platform::fromCp1252(text); }
std::string c(const QString& text) { return platform::toCp1252(text, ' '); }

QLabel* valueLabel(const QString& name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(80);
    return l;
}

}  // namespace

TargetDialog::TargetDialog(TargetContext& targets, alarms::AlarmManager& alarms, TransponderLink& link,
                           IMainFrame& frame, ITargetDialogHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      targets_(targets),
      alarms_(alarms),
      link_(link),
      frame_(frame),
      host_(host)
{
    setObjectName(QStringLiteral("ArpaDlg"));
    setWindowTitle(QStringLiteral("Target"));
    setFont(dialogFont());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    auto* data = new QWidget(this);
    buildTargetData(data);
    layout->addWidget(data);

    panels_ = new QStackedWidget(this);
    pnAis_ = buildAisPanel();
    pnAtoN_ = new QWidget(this);
    pnAtoN_->setObjectName(QStringLiteral("pnAtoN"));
    gdAtoN_ = new QTableWidget(pnAtoN_);
    gdAtoN_->setObjectName(QStringLiteral("gdAtoN"));
    setUpStringGrid(*gdAtoN_, {130, 140}, 22, false);
    gdAtoN_->setItemDelegate(new GridCellDelegate(QPalette::Mid, false, gdAtoN_));
    (new QVBoxLayout(pnAtoN_))->addWidget(gdAtoN_);
    pnOwn_ = buildOwnPanel();
    pnMess_ = buildMessagePanel();
    for (QWidget* p : {pnAis_, pnAtoN_, pnOwn_, pnMess_}) {
        // With the vertical policy Ignored, a tall panel's size hint does not push the window
        // higher. The height is set from the code through setHeightKeepingBottom.
        p->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        panels_->addWidget(p);
    }
    layout->addWidget(panels_, 1);

    btnOK_ = new QPushButton(QStringLiteral("Close"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    layout->addWidget(btnOK_);
    connect(btnOK_, &QPushButton::clicked, this, [this] { btnOKClick(); });
    panels_->hide();
    // Measured while the panels are hidden, since a layout leaves hidden widgets out. Taken before
    // the hide, the basic height would include the panel area.
    basicHeight_ = layout->minimumSize().height();
    resize(kWidth, basicHeight());
}

void TargetDialog::buildTargetData(QWidget* box)
{
    auto* g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(1);
    // Puts the caption in the given column and the value in the next, so txArpaId at column 2
    // without a caption lands in column 3. The value label is also entered in fields_ under its
    // name, and Update looks it up by the same spelling, without testing for null.
    auto add = [&](int row, int col, const QString& caption, const QString& name) {
        if (!caption.isEmpty()) g->addWidget(new QLabel(caption, box), row, col);
        QLabel* v = valueLabel(name, box);
        fields_[name] = v;
        g->addWidget(v, row, col + 1);
    };
    add(0, 0, QString(), QStringLiteral("txId"));
    fields_[QStringLiteral("txId")]->setFrameShape(QFrame::NoFrame);
    add(0, 2, QString(), QStringLiteral("txArpaId"));
    add(1, 0, QStringLiteral("Brg."), QStringLiteral("txArpaBrg"));
    add(1, 2, QStringLiteral("Dist."), QStringLiteral("txArpaDst"));
    add(2, 0, QStringLiteral("Course"), QStringLiteral("txArpaHdg"));
    add(2, 2, QStringLiteral("Speed"), QStringLiteral("txArpaSog"));
    add(3, 0, QStringLiteral("CPA"), QStringLiteral("txArpaCpa"));
    add(3, 2, QStringLiteral("TCPA"), QStringLiteral("txArpaTcpa"));
    add(4, 0, QStringLiteral("Lat."), QStringLiteral("txArpaLat"));
    add(4, 2, QStringLiteral("Lon."), QStringLiteral("txArpaLon"));

    edArpaId_ = new QLineEdit(box);
    edArpaId_->setObjectName(QStringLiteral("edArpaId"));
    edArpaId_->setMaxLength(31);
    g->addWidget(edArpaId_, 5, 0, 1, 3);
    ckCPA_ = new QCheckBox(QStringLiteral("CPA"), box);
    ckCPA_->setObjectName(QStringLiteral("ckCPA"));
    g->addWidget(ckCPA_, 5, 3);
    // The target's CPA points come or go with the next pass.
    connect(ckCPA_, &QCheckBox::clicked, this, [this] { frame_.requestChartRedraw(); });
    // textEdited comes only from typing, and the text goes into the target's record at once, with
    // no confirming step. The cut to 31 characters matches the field's maximum length.
    connect(edArpaId_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (slot_ < 0 || filling_) return;
        const std::string s = c(text.left(31));
        CopyText(target().info, sizeof target().info, s.c_str());
    });

    gbTrack_ = new QGroupBox(QStringLiteral("Track"), box);
    gbTrack_->setObjectName(QStringLiteral("gbTrack"));
    auto* t = new QHBoxLayout(gbTrack_);
    ckActive_ = new QCheckBox(QStringLiteral("Activate"), gbTrack_);
    ckActive_->setObjectName(QStringLiteral("ckActive"));
    save_ = new QPushButton(QStringLiteral("Save"), gbTrack_);
    save_->setObjectName(QStringLiteral("Save"));
    delete_ = new QPushButton(QStringLiteral("Clear"), gbTrack_);
    delete_->setObjectName(QStringLiteral("Delete"));
    t->addWidget(ckActive_);
    t->addWidget(save_);
    t->addWidget(delete_);
    g->addWidget(gbTrack_, 6, 0, 1, 4);
    connect(ckActive_, &QCheckBox::clicked, this, [this](bool on) {
        if (slot_ < 0) return;
        host_.setActivated(slot_, on);
        frame_.requestChartRedraw();
    });
    connect(save_, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });

    btnAis_ = new QPushButton(QStringLiteral("A I S"), box);
    btnAis_->setObjectName(QStringLiteral("btnAis"));
    btnAis_->setCheckable(true);
    btnMess_ = new QPushButton(QStringLiteral("Message"), box);
    btnMess_->setObjectName(QStringLiteral("btnMess"));
    btnMess_->setCheckable(true);
    btnOwn_ = new QPushButton(QStringLiteral("Change"), box);
    btnOwn_->setObjectName(QStringLiteral("btnOwn"));
    txOwnAis_ = new QLabel(box);
    txOwnAis_->setObjectName(QStringLiteral("txOwnAis"));
    g->addWidget(btnAis_, 7, 0);
    g->addWidget(btnMess_, 7, 1);
    g->addWidget(txOwnAis_, 7, 2);
    g->addWidget(btnOwn_, 7, 3);
    // The two buttons exclude each other by hand because both may also be up, which closes the
    // panel. setChecked does not emit clicked, so releasing the other button does not run its
    // handler.
    connect(btnAis_, &QPushButton::clicked, this, [this](bool down) {
        if (down) btnMess_->setChecked(false);
        btnAisClick();
    });
    connect(btnMess_, &QPushButton::clicked, this, [this](bool down) {
        if (down) btnAis_->setChecked(false);
        btnMessClick();
    });
    connect(btnOwn_, &QPushButton::clicked, this, [this] { btnOwnClick(); });
}

QWidget* TargetDialog::buildAisPanel()
{
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("pnAis"));
    auto* g = new QGridLayout(p);
    g->setContentsMargins(0, 2, 0, 0);
    g->setVerticalSpacing(2);
    const std::pair<const char*, const char*> rows[] = {
        {"pnMmsi", "MMSI"},      {"pnCall", "Call sign"}, {"pnImo", "IMO"},    {"pnType", "Type"},
        {"pnCargo", "Cargo"},    {"pnStatus", "Status"},  {"pnDest", "Dest."}, {"pnEta", "ETA"},
        {"pnSize", "Size"},      {"pnHdg", "Heading"},    {"pnRot", "ROT"},    {"pnUtc", "UTC sec."},
        {"pnChannel", "Channel"}};
    // r counts half rows: a short field takes one, a wide field two. MMSI and call sign share row
    // 0 and IMO starts row 1, leaving r at 3; Type is wide, so r is raised to 4 and the field
    // fills row 2.
    int r = 0;
    for (const auto& [name, caption] : rows) {
        // Short fields two to a row; type, cargo, status, destination and size whole.
        const QString key = QString::fromLatin1(name);
        const bool wide =
            key == "pnType" || key == "pnCargo" || key == "pnStatus" || key == "pnDest" || key == "pnSize";
        const int row = r / 2, col = wide ? 0 : (r % 2) * 2;
        // An odd r means the left half of this row is taken, so a wide field starts on the next
        // one. As row was worked out before this step, the wide case uses r / 2 again below.
        if (wide && r % 2) ++r;
        g->addWidget(new QLabel(QString::fromLatin1(caption), p), wide ? r / 2 : row, col);
        QLabel* v = valueLabel(key, p);
        fields_[key] = v;
        g->addWidget(v, wide ? r / 2 : row, col + 1, 1, wide ? 3 : 1);
        r += wide ? 2 : 1;
    }
    return p;
}

QWidget* TargetDialog::buildOwnPanel()
{
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("pnOwn"));
    auto* g = new QGridLayout(p);
    cmbType_ = new QComboBox(p);
    cmbType_->setObjectName(QStringLiteral("cmbType"));
    for (const char* s : kShipTypeItems) cmbType_->addItem(QString::fromLatin1(s));
    cmbCargo_ = new QComboBox(p);
    cmbCargo_->setObjectName(QStringLiteral("cmbCargo"));
    for (const char* s : kCargoItems) cmbCargo_->addItem(QString::fromLatin1(s));
    cmbStatus_ = new QComboBox(p);
    cmbStatus_->setObjectName(QStringLiteral("cmbStatus"));
    // btnSetClick sends the index of this list as the navigation status, so the order of the items
    // is part of the meaning and must not be changed for looks.
    for (const char* s : kNavStatusItems) cmbStatus_->addItem(QString::fromLatin1(s));
    cmbDest_ = new QComboBox(p);
    cmbDest_->setObjectName(QStringLiteral("cmbDest"));
    cmbDest_->setEditable(true);
    cmbDest_->lineEdit()->setMaxLength(20);
    connect(cmbDest_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        // setText puts the caret at the end, so its place is saved and restored; otherwise a
        // letter typed in the middle would make the next one land at the end. setText does not
        // emit textEdited, so this handler does not call itself.
        const int pos = cmbDest_->lineEdit()->cursorPosition();
        cmbDest_->lineEdit()->setText(t.toUpper());
        cmbDest_->lineEdit()->setCursorPosition(pos);
    });
    edEta_ = new QLineEdit(p);
    edEta_->setObjectName(QStringLiteral("edEta"));
    edEta_->setInputMask(QStringLiteral("00/00  00:00;_"));
    edDraught_ = new QLineEdit(p);
    edDraught_->setObjectName(QStringLiteral("edDraught"));
    edDraught_->setInputMask(QStringLiteral("99.9;_"));
    edPersons_ = new QLineEdit(p);
    edPersons_->setObjectName(QStringLiteral("edPersons"));
    edPersons_->setInputMask(QStringLiteral("9999;_"));
    btnSet_ = new QPushButton(QStringLiteral("Set"), p);
    btnSet_->setObjectName(QStringLiteral("btnSet"));
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), p);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    int r = 0;
    auto row = [&](const char* caption, QWidget* w) {
        g->addWidget(new QLabel(QString::fromLatin1(caption), p), r, 0);
        g->addWidget(w, r++, 1);
    };
    row("Type", cmbType_);
    row("Cargo", cmbCargo_);
    row("Status", cmbStatus_);
    row("Destination", cmbDest_);
    row("ETA (dd/mm hh:mm)", edEta_);
    row("Draught m", edDraught_);
    row("Persons", edPersons_);
    g->addWidget(btnSet_, r, 0);
    g->addWidget(btnCancel_, r++, 1);
    // The on-screen keyboard: the voyage data typed with the trackball
    // alone.  It types into the control last entered, the destination first.
    iKeyBoard1_ = new OnScreenKeyboard(OnScreenKeyboard::Layout::English, p);
    iKeyBoard1_->setReceiver([this](const QString& text, int key) { typeIntoOwnControl(text, key); });
    g->addWidget(iKeyBoard1_, r, 0, 1, 2);
    // For the destination the target is the combo box itself, not its line edit;
    // typeIntoOwnControl and eventFilter rely on that.
    keyTarget_ = cmbDest_;
    // For the destination the filter sits on the inner line edit, because an editable combo box
    // receives its clicks and typing there.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbDest_->lineEdit(), edEta_, edDraught_, edPersons_})
        w->installEventFilter(this);
    connect(btnSet_, &QPushButton::clicked, this, [this] { btnSetClick(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(cmbType_, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_) return;
        // The cargo choice belongs to the type chosen before, so it goes back to the first item.
        // When btnOwnClick loads the controls, filling_ keeps this from undoing the cargo it sets.
        cmbCargo_->setCurrentIndex(0);
        updateCargoEnabled();
        ownControlChanged(cmbType_);
    });
    for (QComboBox* box : {cmbCargo_, cmbStatus_})
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { ownControlChanged(box); });
    connect(cmbDest_, &QComboBox::editTextChanged, this, [this] { ownControlChanged(cmbDest_); });
    for (QLineEdit* e : {edEta_, edDraught_, edPersons_})
        connect(e, &QLineEdit::textEdited, this, [this, e] { ownControlChanged(e); });
    return p;
}

QWidget* TargetDialog::buildMessagePanel()
{
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("pnMess"));
    auto* v = new QVBoxLayout(p);
    cmbMess_ = new QComboBox(p);
    cmbMess_->setObjectName(QStringLiteral("cmbMess"));
    cmbMess_->setEditable(true);
    memoTxt_ = new QPlainTextEdit(p);
    memoTxt_->setObjectName(QStringLiteral("memoTxt"));
    memoTxt_->installEventFilter(this);
    auto* choices = new QHBoxLayout;
    rbA_ = new QRadioButton(QStringLiteral("A"), p);
    rbB_ = new QRadioButton(QStringLiteral("B"), p);
    rbAB_ = new QRadioButton(QStringLiteral("A+B"), p);
    rbNormal_ = new QRadioButton(QStringLiteral("Normal"), p);
    rbSafety_ = new QRadioButton(QStringLiteral("Safety"), p);
    // The five radio buttons are children of one panel and would exclude one another as a single
    // set. Two groups allow one channel and one kind of message to be chosen side by side.
    auto* channels = new QButtonGroup(p);
    auto* kinds = new QButtonGroup(p);
    for (QRadioButton* b : {rbA_, rbB_, rbAB_}) {
        channels->addButton(b);
        choices->addWidget(b);
    }
    for (QRadioButton* b : {rbNormal_, rbSafety_}) {
        kinds->addButton(b);
        choices->addWidget(b);
    }
    auto* buttons = new QHBoxLayout;
    btnNew_ = new QPushButton(QStringLiteral("New"), p);
    btnSend_ = new QPushButton(QStringLiteral("Send"), p);
    btnConfirm_ = new QPushButton(QStringLiteral("Ack."), p);
    btnNew_->setObjectName(QStringLiteral("btnNew"));
    btnSend_->setObjectName(QStringLiteral("btnSend"));
    btnConfirm_->setObjectName(QStringLiteral("btnConfirm"));
    for (QPushButton* b : {btnNew_, btnSend_, btnConfirm_}) buttons->addWidget(b);
    // The on-screen keyboard of a new message: the text typed with the
    // trackball alone.
    memoKeys_ = new OnScreenKeyboard(OnScreenKeyboard::Layout::English, p);
    memoKeys_->setObjectName(QStringLiteral("iKeyBoardMemo"));
    memoKeys_->setReceiver([this](const QString& text, int key) { typeIntoMemo(text, key); });
    memoKeys_->hide();
    v->addWidget(cmbMess_);
    v->addWidget(memoTxt_, 1);
    v->addWidget(memoKeys_);
    v->addLayout(choices);
    v->addLayout(buttons);
    // activated comes only when the user picks an item. Code that fills the list therefore has to
    // set the message text itself, as btnMessClick does through cmbMessChange.
    connect(cmbMess_, &QComboBox::activated, this, [this] { cmbMessChange(); });
    connect(btnNew_, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(btnSend_, &QPushButton::clicked, this, [this] { btnSendClick(); });
    connect(btnConfirm_, &QPushButton::clicked, this, [this] { btnConfirmClick(); });
    return p;
}

// Has two jobs: it notes which voyage data control the on-screen keyboard should type into, and it
// passes keys typed in the message text through filterMessageKey. Returning true swallows a key,
// false leaves it to the widget.
bool TargetDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Entering an own voyage data control (by a click or by the focus)
    // directs the on-screen keyboard to it.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        if (watched == cmbDest_->lineEdit())
            keyTarget_ = cmbDest_;
        else if (watched == edEta_ || watched == edDraught_ || watched == edPersons_)
            keyTarget_ = static_cast<QWidget*>(watched);
    }
    if (watched == memoTxt_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)) return false;
        const QString text = key->text();
        if (text.isEmpty()) return false;  // arrows and other keys without a character
        const QChar ch = text.at(0);
        // The filter works on single-byte characters, so a character above 255 is dropped here
        // before the cast could turn it into a different one.
        if (ch.unicode() > 255) return true;
        const std::size_t length = std::size_t(memoTxt_->toPlainText().size());
        const auto passed = filterMessageKey(char(ch.unicode()), length);
        btnSend_->setEnabled(true);
        if (!passed) return true;
        // Code 8 is the backspace, which the text widget carries out itself.
        if (*passed == 8) return false;
        // The filter's result is inserted instead of the key's own text, and the event is then
        // swallowed so that the character does not appear twice.
        memoTxt_->insertPlainText(QString(QChar(*passed)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// slot_ is used as an index without a check. A negative value means no target has been chosen, so
// handlers that can run in that state test it first.
TargetRecord& TargetDialog::target() { return targets_.slot(slot_); }

QLabel* TargetDialog::field(const QString& name) const
{
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second;
}

// Changes just the height; the width and the window's position are not touched here.
void TargetDialog::setHeightKeepingBottom(int h) { resize(width(), h); }

// Does nothing while voyage data are being edited, so a new selection cannot replace the record
// under the user's hands. A selection outside the table is ignored too, and the earlier target
// stays.
void TargetDialog::ShowTarget()
{
    if (editing_) return;
    const int slot = host_.selectedTarget();
    if (slot < 0 || slot >= kTargetTableSize) return;
    slot_ = slot;
    TargetRecord& t = target();
    btnMess_->setChecked(pendingPanel_);
    // Guards the name field's handler, which writes into the record, while the record's own text
    // is being loaded.
    filling_ = true;
    edArpaId_->setText(q(std::string(t.info, strnlen(t.info, sizeof t.info))));
    filling_ = false;
    ckActive_->setChecked(t.trackRecording != 0);
    if (t.type == KindSimulated) ckCPA_->setChecked(false);
    // show() runs showEvent before it returns, and that releases the Message button unless
    // pendingPanel_ is set. The flag therefore has to stay set until the end of this method.
    if (!isVisible()) show();
    // The comparison relies on the order of the kinds: those below KindAisPosition have no AIS
    // panel. Otherwise the panel opens if the AIS button is down.
    if (t.type < KindAisPosition || !btnAis_->isChecked()) {
        setHeightKeepingBottom(basicHeight());
        panels_->hide();
    } else {
        setHeightKeepingBottom(panelHeight());
        panels_->show();
        panels_->setCurrentWidget(pnAis_);
    }
    if (t.type == KindSimulated) host_.showSimulationDialog(true);
    if (t.type == KindAidToNavigation) {
        // The rows come from the one shared AisMetHydro report and not from the target's record,
        // so the grid is filled again at each showing of such a target.
        fillAtonGrid();
        if (btnAis_->isChecked()) panels_->setCurrentWidget(pnAtoN_);
    }
    Update();
    // Done after Update, whose panelLayout may have chosen another panel or the basic height.
    // Clearing the flag makes the request count once.
    if (pendingPanel_) {
        pendingPanel_ = false;
        btnMess_->setChecked(true);
        setHeightKeepingBottom(panelHeight());
        panels_->show();
        panels_->setCurrentWidget(pnMess_);
    }
}

void TargetDialog::fillAtonGrid()
{
    const auto rows = atonReportRows(targets_.AisMetHydro);
    gdAtoN_->clearContents();
    gdAtoN_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        setCellText(*gdAtoN_, r, 0, q(rows[std::size_t(r)].first));
        setCellText(*gdAtoN_, r, 1, q(rows[std::size_t(r)].second));
    }
}

// Rewrites the visible texts from the record. It returns at once while voyage data are edited or
// no target is chosen, so it can be called at any time.
void TargetDialog::Update()
{
    if (editing_ || slot_ < 0) return;
    TargetRecord& t = target();
    // The own ship's fields are derived inside the record itself, so this has to come before the
    // texts are made from it.
    if (slot_ == kOwnAisSlot) deriveOwnAisFields(t);
    const TargetTexts x = targetTexts(t);
    gbTrack_->setVisible(x.showTrackAndCpa);
    ckCPA_->setVisible(x.showTrackAndCpa);
    txOwnAis_->setText(q(x.ownAisText));
    btnOwn_->setVisible(x.showOwnButton);
    btnAis_->setVisible(x.showAisButtons);
    btnMess_->setVisible(x.showAisButtons);
    btnAis_->setEnabled(x.aisButtonsEnabled);
    btnMess_->setEnabled(x.aisButtonsEnabled);
    std::string caption = x.caption;
    if (!x.captionKey.empty()) {
        caption = host_.languageText(x.captionKey);
        // Fallback when the language file has no text for the key: "1b" gives "Radar target" and
        // any other key "AIS target".
        if (caption.empty()) caption = x.captionKey == "1b" ? "Radar target" : "AIS target";
    }
    setWindowTitle(q(caption));
    field(QStringLiteral("txArpaId"))->setText(q(x.arpaId));
    field(QStringLiteral("txId"))->setText(q(x.id));
    field(QStringLiteral("txArpaBrg"))->setText(q(x.bearing));
    field(QStringLiteral("txArpaDst"))->setText(q(x.distance));
    field(QStringLiteral("txArpaHdg"))->setText(q(x.heading));
    field(QStringLiteral("txArpaSog"))->setText(q(x.speed));
    field(QStringLiteral("txArpaCpa"))->setText(q(x.cpa));
    field(QStringLiteral("txArpaTcpa"))->setText(q(x.tcpa));
    field(QStringLiteral("txArpaLat"))->setText(q(x.lat));
    field(QStringLiteral("txArpaLon"))->setText(q(x.lon));
    if (btnAis_->isChecked()) {
        const AisPanelTexts p = aisPanelTexts(t);
        const std::pair<const char*, const std::string*> values[] = {
            {"pnHdg", &p.heading}, {"pnRot", &p.rateOfTurn}, {"pnCall", &p.callSign},    {"pnImo", &p.imo},
            {"pnMmsi", &p.mmsi},   {"pnUtc", &p.utc},        {"pnChannel", &p.channel},  {"pnType", &p.type},
            {"pnCargo", &p.cargo}, {"pnStatus", &p.status},  {"pnDest", &p.destination}, {"pnEta", &p.eta},
            {"pnSize", &p.size}};
        for (const auto& [name, value] : values) field(QString::fromLatin1(name))->setText(q(*value));
    }
    // A record of the own AIS kind keeps the panel that a button or showTransponderAlarm set last;
    // for the others the layout follows the buttons on each update.
    if (t.type != KindOwnAis) panelLayout();
}

// Picks the panel from the two buttons, with AIS tested first. isVisible is also false while the
// dialog itself is hidden, and then the basic height without a panel results. Ends any editing of
// voyage data.
void TargetDialog::panelLayout()
{
    editing_ = false;
    if (btnAis_->isVisible() && btnAis_->isChecked()) {
        setHeightKeepingBottom(panelHeight());
        panels_->show();
        const bool aton = slot_ >= 0 && target().type == KindAidToNavigation;
        panels_->setCurrentWidget(aton ? pnAtoN_ : pnAis_);
    } else if (btnMess_->isVisible() && btnMess_->isChecked()) {
        setHeightKeepingBottom(panelHeight());
        panels_->show();
        panels_->setCurrentWidget(pnMess_);
    } else {
        setHeightKeepingBottom(basicHeight());
        panels_->hide();
    }
}

void TargetDialog::btnAisClick()
{
    // Comes before Update for two reasons: it clears editing_, which would make Update return at
    // once, and it opens the panel for the own ship, where Update leaves the layout alone.
    panelLayout();
    targets_.PendingAisAlarm = -1;
    Update();
}

void TargetDialog::clearTargetAlarms(int slot)
{
    alarms_.ClearAlarm(slot, alarms::code::Cpa);
    alarms_.ClearAlarm(slot, alarms::code::CpaWarning);
}

// Closing can also remove the target. A danger of 1 becomes 5, which is not among the values
// tested next, so that target keeps its slot unless its status is 'X'. With status 'X' or a danger
// of 2 or 3, its alarms are cleared and the slot is freed.
void TargetDialog::btnOKClick()
{
    if (slot_ >= 0) {
        TargetRecord& t = target();
        if (t.danger == 1) t.danger = 5;
        if (t.status == 'X' || t.danger == 2 || t.danger == 3) {
            clearTargetAlarms(slot_);
            t.id = kFreeSlot;
            t.danger = 0;
            frame_.requestChartRedraw();
        }
    }
    host_.showSimulationDialog(false);
    hide();
}

void TargetDialog::SaveClick()
{
    if (slot_ >= 0) host_.saveTargetTrack(slot_);
    hide();
}

void TargetDialog::DeleteClick()
{
    if (slot_ < 0) return;
    // Resetting the count is what empties the track; whether recording goes on is not changed
    // here.
    target().trackCount = 0;
    frame_.requestChartRedraw();
}

void TargetDialog::updateCargoEnabled()
{
    const int i = cmbType_->currentIndex();
    // Cargo can be chosen for the type indexes 0, 9 and 18 upwards; 10 to 17, for example, leave
    // the box disabled. The numbers are positions in kShipTypeItems and move with that list.
    cmbCargo_->setEnabled(i == 0 || i == 9 || i > 17);
}

// Marks a control the user has changed by colouring its text and allows "Set". Changes made while
// filling_ is set are ignored; btnOwnClick restores the normal colours at its next opening.
void TargetDialog::ownControlChanged(QWidget* control)
{
    if (filling_) return;
    btnSet_->setEnabled(true);
    QPalette pal = control->palette();
    pal.setColor(QPalette::Text, frame_.overlayColour(29).darker(150));
    control->setPalette(pal);
}

void TargetDialog::btnOwnClick()
{
    if (slot_ < 0) return;
    const TargetRecord& t = target();
    const core::SetupRec& settings = targets_.nmea.settings;
    setHeightKeepingBottom(fullHeight());
    // From here until Set, Cancel or another change of panel, Update and ShowTarget return early,
    // so the periodic values cannot disturb the entry.
    editing_ = true;
    panels_->show();
    panels_->setCurrentWidget(pnOwn_);
    // Several of the calls below emit the same signals as a user's change; with the flag set they
    // neither colour the controls nor reset the cargo.
    filling_ = true;
    char text[32];
    std::snprintf(text, sizeof text, "%4d", int(settings.ais_persons));
    edPersons_->setText(QString::fromLatin1(text).trimmed());
    const ShipTypeChoice choice = shipTypeChoice(t.aisStatic.shipType);
    cmbType_->setCurrentIndex(choice.typeIndex);
    // Statuses above 9 are shown as item 9, so a received 15 selects index 9.
    cmbStatus_->setCurrentIndex(std::min<int>(t.ais.navStatus, 9));
    keyTarget_ = cmbDest_;
    cmbDest_->clear();
    for (const auto& d : settings.ais_destinations) {
        // The stored names are fixed arrays that may be filled to the last byte, so strnlen limits
        // the length instead of trusting a terminator.
        const std::string s(d, strnlen(d, sizeof d));
        if (!s.empty()) cmbDest_->addItem(q(s));
    }
    // Has to follow the addItem calls: the first item added to an empty combo box becomes the
    // current one and would replace this text.
    cmbDest_->setEditText(
        q(std::string(t.aisStatic.destination, strnlen(t.aisStatic.destination, sizeof t.aisStatic.destination))));
    cmbCargo_->setCurrentIndex(choice.cargoIndex == 6 ? 0 : choice.cargoIndex);
    // The record holds tenths of a metre, and 255 is shown as 0. A value of 87 prints as " 8.7",
    // is trimmed to "8.7" and padded to "08.7", which fits the mask 99.9.
    std::snprintf(text, sizeof text, "%4.1f", (t.aisStatic.draught == 255 ? 0 : t.aisStatic.draught) * 0.1);
    edDraught_->setText(QString::fromLatin1(text).trimmed().rightJustified(4, QLatin1Char('0')));
    // Day, month, hour and minute in the layout of the input mask, including its two blanks: day
    // 5, month 3, 14:30 gives "05/03  14:30".
    std::snprintf(text, sizeof text, "%02d/%02d  %02d:%02d", t.aisStatic.etaDay, t.aisStatic.etaMonth,
                  t.aisStatic.etaHour, t.aisStatic.etaMinute);
    edEta_->setText(QString::fromLatin1(text));
    for (QWidget* w :
         std::initializer_list<QWidget*>{edPersons_, cmbType_, cmbStatus_, cmbDest_, cmbCargo_, edDraught_, edEta_})
        w->setPalette(palette());
    updateCargoEnabled();
    filling_ = false;
    // Set stays disabled until ownControlChanged sees a change, so it must be switched off after
    // the loading is finished.
    btnSet_->setEnabled(false);
    host_.setActiveDialogCode(2);
}

void TargetDialog::typeIntoOwnControl(const QString& text, int key)
{
    // The combo box is not a line edit, so its inner editor is taken; other targets are cast, and
    // a failed cast ends the call.
    QLineEdit* line = keyTarget_ == cmbDest_ ? cmbDest_->lineEdit() : qobject_cast<QLineEdit*>(keyTarget_);
    if (!line) return;
    if (keyTarget_ == cmbDest_ && line->cursorPosition() == 0 && !line->hasSelectedText()) {
        // The destination's caret at its start goes to the end of its text.
        line->deselect();
        line->end(false);
    }
    // The input mask or the maximum length can refuse a key. Comparing the text before and after
    // keeps such a key from marking the control as changed.
    const QString before = line->text();
    if (key == Qt::Key_Backspace)
        line->backspace();
    else if (!text.isEmpty())
        line->insert(keyTarget_ == cmbDest_ ? text.toUpper() : text);
    else
        return;
    // A key typed changes the control as the PC keyboard does.
    if (line->text() != before) ownControlChanged(keyTarget_);
}

// The counterpart of the key handling in eventFilter for the on-screen keyboard. Backspace is
// passed to the filter as code 8 and a single character up to 255 as itself; anything else is
// dropped.
void TargetDialog::typeIntoMemo(const QString& text, int key)
{
    if (memoTxt_->isReadOnly()) return;
    // A key typed counts as the PC keyboard's: it passes the message filter
    // and any key makes the message ready to send.
    btnSend_->setEnabled(true);
    char typed = 0;
    if (key == Qt::Key_Backspace)
        typed = 8;
    else if (text.size() == 1 && text.at(0).unicode() < 256)
        typed = char(text.at(0).unicode());
    else
        return;
    const auto passed = filterMessageKey(typed, std::size_t(memoTxt_->toPlainText().size()));
    if (!passed) return;
    // textCursor returns a copy, so it is handed back after the edit to bring the widget's caret
    // to the new place.
    QTextCursor cursor = memoTxt_->textCursor();
    if (*passed == 8)
        cursor.deletePreviousChar();
    else
        cursor.insertText(QString(QChar(*passed)));
    memoTxt_->setTextCursor(cursor);
}

// Leaves the voyage data for the AIS panel and ends editing. The controls keep their contents,
// which btnSetClick relies on when it calls this before reading them; the next btnOwnClick loads
// them afresh.
void TargetDialog::btnCancelClick()
{
    btnAis_->setChecked(true);
    btnMess_->setChecked(false);
    editing_ = false;
    panels_->show();
    panels_->setCurrentWidget(pnAis_);
    setHeightKeepingBottom(panelHeight());
}

void TargetDialog::sendToTransponder(const std::string& sentences) { link_.send(targets_.AisPortIndex, sentences); }

void TargetDialog::btnSetClick()
{
    // Item 6 is sent as item 0, in the same way as btnOwnClick shows a cargo index of 6 as 0.
    if (cmbCargo_->currentIndex() == 6) cmbCargo_->setCurrentIndex(0);
    btnCancelClick();
    core::SetupRec& settings = targets_.nmea.settings;
    VoyageData d;
    d.persons = edPersons_->text().trimmed().toInt();
    // The number of persons is kept in the settings, from where btnOwnClick shows it next time. An
    // empty field counts as 0, since toInt gives 0 for text it cannot read.
    settings.ais_persons = d.persons;
    parseEtaMask(c(edEta_->text()), d);
    d.navStatus = cmbStatus_->currentIndex();
    d.destination = c(cmbDest_->currentText().toUpper());
    d.draught = edDraught_->text().trimmed().toDouble();
    d.typeCode = shipTypeCode(cmbType_->currentIndex(), cmbCargo_->currentIndex());
    sendToTransponder(voyageDataSentence(d));
    // The destination also joins the recent ones in the settings, which btnOwnClick offers in its
    // list.
    pushRecentDestination(settings, blankDelimiters(d.destination));
    editing_ = false;
    Update();
}

// Opens or closes the message panel in its reading state: the text is locked, Send and Ack. are
// off, and the logged messages are loaded afresh. Whatever was typed before is replaced.
void TargetDialog::btnMessClick()
{
    if (slot_ < 0) return;
    editing_ = false;
    if (btnMess_->isChecked()) {
        setHeightKeepingBottom(panelHeight());
        panels_->show();
        panels_->setCurrentWidget(pnMess_);
    } else {
        setHeightKeepingBottom(basicHeight());
        panels_->hide();
    }
    const TargetRecord& t = target();
    // Starts with the channel noted in the target's record; if it is neither 'A' nor 'B', the
    // earlier choice stays.
    if (t.ais.channel == 'A') rbA_->setChecked(true);
    if (t.ais.channel == 'B') rbB_->setChecked(true);
    rbNormal_->setChecked(true);
    cmbMess_->setEnabled(true);
    btnNew_->setEnabled(true);
    btnSend_->setEnabled(false);
    btnConfirm_->setEnabled(false);
    targets_.PendingAisAlarm = -1;
    memoTxt_->setReadOnly(true);
    memoTxt_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(button); }"));
    memoKeys_->hide();
    cmbMess_->clear();
    log_.clear();
    // For the own ship 0 is passed in place of an MMSI. Without an info file the log stays empty,
    // and cmbMessChange then clears the text.
    if (targets_.infoFile) log_ = readMessageLog(*targets_.infoFile, targets_.NowUtc(), ownShown() ? 0 : t.ais.mmsi);
    // Items are added in the order of log_, because cmbMessChange uses the combo box's index
    // directly as an index into it.
    for (const MessageLogEntry& e : log_) cmbMess_->addItem(q(e.header));
    if (cmbMess_->count() > 0) cmbMess_->setCurrentIndex(0);
    cmbMessChange();
}

void TargetDialog::cmbMessChange()
{
    const int i = cmbMess_->currentIndex();
    if (cmbMess_->count() == 0 || i < 0 || std::size_t(i) >= log_.size()) {
        memoTxt_->clear();
        return;
    }
    memoTxt_->setPlainText(q(log_[std::size_t(i)].text));
}

// Unlocks the text and makes room for the on-screen keyboard. Send stays as it is until a key is
// typed. The heading put into the combo box is for display; btnSendClick takes the receiver from
// the target itself.
void TargetDialog::btnNewClick()
{
    memoTxt_->setReadOnly(false);
    memoTxt_->setStyleSheet(QString());
    memoTxt_->clear();
    memoTxt_->setFocus();
    memoKeys_->show();
    setHeightKeepingBottom(fullHeight());
    if (ownShown())
        cmbMess_->setEditText(QStringLiteral("Broadcast message"));
    else
        cmbMess_->setEditText(QStringLiteral("Message to ") + QString::number(target().ais.mmsi));
}

void TargetDialog::btnSendClick()
{
    if (slot_ < 0) return;
    // Put in capitals and cut to the permitted length first, so the log and the sentence sent get
    // the same text.
    const std::string text = c(memoTxt_->toPlainText().toUpper().left(int(kAisMessageMaxText)));
    AisTextMessage m;
    m.text = text;
    m.safety = rbSafety_->isChecked();
    m.broadcast = ownShown();
    m.destination = target().ais.mmsi;
    m.channel = rbA_->isChecked() ? AisChannel::A
        : rbB_->isChecked()       ? AisChannel::B
        : rbAB_->isChecked()      ? AisChannel::AB
                                  : AisChannel::None;
    m.ownMmsi = targets_.slot(kOwnAisSlot).ais.mmsi;
    // Taken once, so the entry's time and the time in its header agree.
    const std::int32_t now = targets_.NowUtc();
    if (targets_.infoFile)
        appendMessageLog(*targets_.infoFile, now, sentMessageHeader(now, m.broadcast, m.destination, m.safety), text);
    // The message goes out with the current sequence number, and the step afterwards gives the
    // next message a new one.
    sendToTransponder(composeTextMessage(m, sequence_.current()));
    sequence_.advance();
    setHeightKeepingBottom(basicHeight());
    panels_->hide();
    // Releasing the button by code does not run btnMessClick, which is why the height and the
    // panel are set by hand above.
    btnMess_->setChecked(false);
}

void TargetDialog::btnConfirmClick()
{
    // The acknowledgement needs the alarm's number, so it is sent before the number is reset to
    // -1, which stands for none waiting. hide() would reset it too, through hideEvent.
    sendToTransponder(acknowledgeSentence(targets_.PendingAisAlarm));
    targets_.PendingAisAlarm = -1;
    setHeightKeepingBottom(basicHeight());
    panels_->hide();
    btnMess_->setChecked(false);
    hide();
}

// Only prepares the message panel and does not open the window: pendingPanel_ makes the next
// ShowTarget bring the panel to the front. Setting the buttons by code does not run btnMessClick,
// so the text is not replaced by the log.
void TargetDialog::showReceivedMessage(const std::string& header, const std::string& text)
{
    btnAis_->setChecked(false);
    btnMess_->setChecked(true);
    rbSafety_->setChecked(true);
    cmbMess_->clear();
    cmbMess_->addItem(q(header));
    memoTxt_->setReadOnly(true);
    memoTxt_->setPlainText(q(text));
    memoKeys_->hide();
    pendingPanel_ = true;
}

// Unlike a received message, an alarm is shown at once and switches the dialog to the own ship's
// slot. Just Ack. is left usable; it sends PendingAisAlarm, which is not set here.
void TargetDialog::showTransponderAlarm(const std::string& header, const std::string& text)
{
    slot_ = kOwnAisSlot;
    btnAis_->setChecked(false);
    btnMess_->setChecked(true);
    cmbMess_->clear();
    cmbMess_->addItem(q(header));
    memoTxt_->setReadOnly(true);
    memoTxt_->setPlainText(q(text));
    memoKeys_->hide();
    cmbMess_->setEnabled(false);
    btnNew_->setEnabled(false);
    btnSend_->setEnabled(false);
    btnConfirm_->setEnabled(true);
    if (!isVisible()) show();
    // Set after show(), whose showEvent may have released the Message button, so the panel does
    // not depend on that button's state.
    setHeightKeepingBottom(panelHeight());
    panels_->show();
    panels_->setCurrentWidget(pnMess_);
    Update();
}

void TargetDialog::showEvent(QShowEvent* event)
{
    const MainFrameGeometry g = frame_.geometry();
    move(0, g.chartPanelTop);
    // Opening normally starts without the message panel; a message waiting to be shown keeps its
    // button down.
    if (!pendingPanel_) btnMess_->setChecked(false);
    host_.arrangePanels();
    editing_ = false;
    QWidget::showEvent(event);
}

// Runs however the window is closed. A target with status 'L' in a slot below kTargetSlots is
// given up: its alarms are cleared and the slot is freed. Any alarm waiting for acknowledgement is
// dropped as well.
void TargetDialog::hideEvent(QHideEvent* event)
{
    if (slot_ >= 0 && slot_ < kTargetSlots && target().status == 'L') {
        clearTargetAlarms(slot_);
        target().id = kFreeSlot;
        frame_.requestChartRedraw();
    }
    targets_.PendingAisAlarm = -1;
    host_.arrangePanels();
    editing_ = false;
    // Takes back the code 2 that btnOwnClick sets, so it is also undone when the window is hidden
    // in the middle of editing.
    host_.setActiveDialogCode(0);
    QWidget::hideEvent(event);
}

}  // namespace dialogs
