/*
 * Builds the manual update window and keeps its widgets in step with the FormState held by the
 * manager. Handlers pass input to the manager, usually through act(), which runs one operation and
 * then calls sync() to write the state back into the widgets. While sync() runs, syncing_ marks
 * the signals it causes as not coming from the user. Questions from the manager go through
 * DialogsProxy to boxes laid over the right-hand pages, where the operation waits in a nested
 * event loop. Tree items carry addresses of the manager's nodes and are rebuilt when a generation
 * number changes.
 */
#include "manualupdates/forms/manual_update_form.h"

#include "manualupdates/forms/box_wait.h"

#include "platform/fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace manualupdates {

namespace {

// Strings of the manager are taken as UTF-8; toStdString() in the handlers turns widget text back
// the same way.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The pictures of the history and object-type trees, by image index.
QIcon treeIcon(int image)
{
    // The pixmap starts transparent, so an index without a case below gives a blank icon of the
    // same size instead of a null one.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case kImageDataset:
        p.setBrush(QColor(70, 110, 170));
        p.setPen(Qt::NoPen);
        p.drawRect(2, 3, 12, 10);
        break;
    case 1:
        p.setPen(QPen(QColor(70, 110, 170), 2));
        p.drawRect(3, 4, 10, 8);
        break;
    case kImagePoint:
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
        break;
    case kImageLine:
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(2, 13, 14, 3);
        break;
    case kImageArea:
        p.setBrush(QColor(120, 160, 200));
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.drawPolygon(QPolygon({QPoint(2, 12), QPoint(7, 2), QPoint(14, 6), QPoint(12, 14)}));
        break;
    case kImageAdded:
        p.setPen(QPen(QColor(0, 140, 0), 3));
        p.drawLine(8, 2, 8, 14);
        p.drawLine(2, 8, 14, 8);
        break;
    case kImageDeleted:
        p.setPen(QPen(QColor(200, 0, 0), 3));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
        break;
    case kImageModified:
        p.setBrush(QColor(230, 140, 0));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(3, 3, 10, 10, 2, 2);
        break;
    case kImageMoved:
        p.setPen(QPen(QColor(120, 40, 160), 2));
        p.drawLine(2, 8, 13, 8);
        p.drawLine(9, 4, 13, 8);
        p.drawLine(9, 12, 13, 8);
        break;
    default: break;
    }
    return QIcon(pm);
}

// Fills the box again only when its texts differ from the state. sync() runs after each operation,
// and clearing the box every time would rebuild an unchanged list for nothing.
void setItems(QComboBox* box, const ChoiceState& choice)
{
    QStringList items;
    for (const auto& i : choice.items) items << qs(i);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    if (shown != items) {
        box->clear();
        box->addItems(items);
    }
    // Set even when the texts are unchanged, because the choice can change alone; -1 leaves the
    // box with no entry chosen.
    box->setCurrentIndex(choice.current);
    if (box->isEditable() && choice.current < 0) box->setEditText(qs(choice.text));
}

// The same for a list. Here clearing would also lose the scroll position, so an unchanged list is
// left standing and only its current row is set.
void setItems(QListWidget* list, const ChoiceState& choice)
{
    QStringList items;
    for (const auto& i : choice.items) items << qs(i);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    if (shown != items) {
        list->clear();
        list->addItems(items);
    }
    // This raises currentRowChanged when the row differs. The handlers ignore it because sync()
    // holds syncing_ at that time; -1 leaves no current row.
    list->setCurrentRow(choice.current);
}

QPushButton* button(const char* name, const char* text, QWidget* parent)
{
    // Qt reads the const char* caption as UTF-8, so captions with bytes outside ASCII come out
    // right. The parent widget owns the button.
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QLabel* label(const char* name, const char* text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// The point list's table, telling whether a cell editor is open.
class MetricsTable final : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // state() is protected in QAbstractItemView, so asking for it takes a subclass.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

// The cast holds only because buildMetricsPage() creates the grid as a MetricsTable; a plain
// QTableWidget passed here would be undefined behaviour.
bool gridEditing(QTableWidget* grid) { return static_cast<MetricsTable*>(grid)->editing(); }

// The cell editor of the point list: the position text of the cell.
class PositionDelegate final : public QStyledItemDelegate {
public:
    using Commit = std::function<void(int row, int column, const std::string& text)>;
    PositionDelegate(Commit commit, QObject* parent) : QStyledItemDelegate(parent), commit_(std::move(commit)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The base class then fills the editor with the text of the cell, so the placeholder, an
        // example of the expected form, shows only while the field is empty.
        auto* e = new QLineEdit(parent);
        e->setPlaceholderText(index.column() == 1 ? QString::fromUtf8(" 59\xC2\xB0 30.500' N")
                                                  : QString::fromUtf8(" 10\xC2\xB0 03.250' E"));
        return e;
    }
    // The text goes to the commit callback and not into the table's model. The cell gets its new
    // text from syncMetrics() once the point list has taken the entry, so a refused entry does not
    // stay in the table.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // Table rows count from 0 without the header, rows of the point list from 1 with the
        // header as row 0: the first table row is point row 1. Columns are the same in both.
        commit_(index.row() + 1, index.column(), static_cast<QLineEdit*>(editor)->text().toStdString());
    }

private:
    Commit commit_;
};

}  // namespace

// The form's own dialogs, laid over the right-hand pages inside the form:
// a window of their own could stand behind the form, which stays on top,
// and leave the navigator a form of disabled controls and no question.
class ManualUpdateForm::Dialogs final : public IManualUpdateDialogs {
public:
    // Both boxes are members and also children of the form. They are destroyed with ownDialogs_,
    // before the QWidget base deletes its remaining children, so each is deleted once.
    Dialogs(ManualUpdateForm& form, platform::RegistryStore& registry)
        : form_(form), message_(&form), respondent_(registry, &form)
    {
        for (QDialog* d : {static_cast<QDialog*>(&message_), static_cast<QDialog*>(&respondent_)}) {
            // A QDialog is a window even when it has a parent; these flags turn it into a plain
            // child that is placed in the form's coordinates.
            d->setWindowFlags(Qt::Widget);
            d->setAutoFillBackground(true);  // the page under it does not show through
            // A child that was not hidden explicitly would appear together with the form when the
            // form is first shown.
            d->hide();
        }
    }
    void showMessage(const std::string& text) override { run(text, 0); }
    // Any other result, including the Rejected of a box that was cancelled or went away, counts as
    // no.
    bool askYesNo(const std::string& text) override { return run(text, 2) == MessageDialog::kYes; }
    std::optional<std::string> askRespondent() override
    {
        // Placed anew at each use, because the form may have been moved or resized since the last
        // one.
        respondent_.setGeometry(form_.rightPagesRect());
        // 1 is QDialog::Accepted. Every other ending gives no name at all, so the caller can tell
        // a cancelled box from an answer.
        if (wait(respondent_) != 1) return std::nullopt;
        return respondent_.RespondentName().toStdString();
    }
    // Ends an open box as cancelled (the form hides).
    void cancelOpen()
    {
        // reject() makes the dialog emit finished, which ends the event loop in waitForBox(); the
        // waiting operation then goes on with Rejected.
        for (QDialog* d : {static_cast<QDialog*>(&message_), static_cast<QDialog*>(&respondent_)})
            if (d->isVisible()) d->reject();
    }
    // True from before a box is shown until its wait has returned. SetMetricsPoint() and
    // ObjectPicked() turn away input from the chart during that time.
    bool open() const { return open_ > 0; }

private:
    int run(const std::string& text, int set)
    {
        message_.SetMessage(qs(text), set);
        message_.setGeometry(form_.rightPagesRect());
        return wait(message_);
    }
    // Shows a box over the form and waits for its answer (see box_wait.h).
    int wait(QDialog& box)
    {
        // The nested loop can run code that deletes the form, and this object goes with it. The
        // pointer is a local, so it can still be tested afterwards.
        const QPointer<ManualUpdateForm> alive(&form_);
        ++open_;
        // The boxes are children of the form itself and not of these two widgets, so they stay
        // enabled while the history panel and the pages are off.
        const int result = waitForBox(box, {form_.panelHistory_, form_.pages_});
        // open_ belongs to a destroyed object when the form is gone, so it must not be touched on
        // this path.
        if (!alive) return QDialog::Rejected;
        --open_;
        return result;
    }
    ManualUpdateForm& form_;
    int open_ = 0;
    MessageDialog message_;
    RespondentDialog respondent_;
};

// What the manager holds: forwards to the dialogs in use.
class ManualUpdateForm::DialogsProxy final : public IManualUpdateDialogs {
public:
    void showMessage(const std::string& text) override { target->showMessage(text); }
    bool askYesNo(const std::string& text) override { return target->askYesNo(text); }
    std::optional<std::string> askRespondent() override { return target->askRespondent(); }
    // Not owned. It must be set before the first call, as the forwarding methods do not test it;
    // the constructor of the form does this before it creates the manager.
    IManualUpdateDialogs* target = nullptr;
};

ManualUpdateForm::ManualUpdateForm(IManualUpdateHost& host, platform::RegistryStore& registry, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("FormMU");
    setWindowTitle("Manual Update");
    setFont(platform::narrowFormFont(14));
    // The order of the steps below matters: the boxes use the form's widgets, the manager takes a
    // reference to the proxy, and sync() reads the state of the manager and writes to the widgets.
    build();
    ownDialogs_ = std::make_unique<Dialogs>(*this, registry);
    proxy_ = std::make_unique<DialogsProxy>();
    proxy_->target = ownDialogs_.get();
    manager_ = std::make_unique<ManualUpdateManager>(host, *proxy_);
    resize(1000, 300);
    sync();
}

// Defined here because Dialogs and DialogsProxy are complete types only in this file, and the
// unique_ptr members need that to delete them.
ManualUpdateForm::~ManualUpdateForm() = default;

// Changes where the proxy leads, so the manager keeps its reference and need not be built again.
// Null brings back the form's own boxes. The object passed in stays the caller's and must live as
// long as it is in use.
void ManualUpdateForm::setDialogs(IManualUpdateDialogs* dialogs)
{
    proxy_->target = dialogs ? dialogs : ownDialogs_.get();
}

void ManualUpdateForm::setServiceMode(bool on)
{
    manager_->setServiceMode(on);
    // The history is enabled only when the initial page is the current one. The Reject button
    // needs no call of its own, since sync() reads the service mode.
    manager_->EnableHistory(manager_->state().page == kPageInitial);
    sync();
}

// In coordinates of the form, as the boxes need them, being its direct children.
QRect ManualUpdateForm::rightPagesRect() const { return QRect(pages_->mapTo(this, QPoint(0, 0)), pages_->size()); }

void ManualUpdateForm::build()
{
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    panelHistory_ = new QWidget(this);
    panelHistory_->setObjectName("PanelMUHistory");
    panelHistory_->setFixedWidth(330);
    auto* left = new QVBoxLayout(panelHistory_);
    left->setContentsMargins(0, 0, 0, 0);
    comboDatabase_ = new QComboBox(panelHistory_);
    comboDatabase_->setObjectName("ComboMUDatabase");
    left->addWidget(comboDatabase_);
    treeHistory_ = new QTreeWidget(panelHistory_);
    treeHistory_->setObjectName("TreeUpdateHistory");
    treeHistory_->setHeaderHidden(true);
    treeHistory_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    left->addWidget(treeHistory_, 1);
    auto* historyButtons = new QHBoxLayout;
    btnReject_ = button("BtnMUReject", "Reject", panelHistory_);
    btnHighlight_ = button("BtnMUHighlight", "Highlight", panelHistory_);
    historyButtons->addWidget(btnReject_);
    historyButtons->addWidget(btnHighlight_);
    left->addLayout(historyButtons);
    top->addWidget(panelHistory_);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName("PagesMURight");
    // The stack numbers the pages from 0 in the order they are added, and sync() passes the page
    // of the state straight to setCurrentIndex(). A page added or moved here has to match the page
    // constants.
    pages_->addWidget(buildInitialPage());
    pages_->addWidget(buildAttributesPage());
    pages_->addWidget(buildMetricsPage());
    pages_->addWidget(buildAddPage());
    pages_->addWidget(buildNoticePage());
    pages_->addWidget(buildMultiPage());
    top->addWidget(pages_, 1);

    // `activated` comes only from a choice by the user and not from setCurrentIndex(), so filling
    // the box in sync() does not refresh the history again.
    connect(comboDatabase_, &QComboBox::activated, this, [this](int i) {
        act([&] {
            // The combo box does not write to the state by itself, so the new index is stored
            // before the refresh is started.
            manager_->state().databases.current = i;
            manager_->RefreshHistory();
        });
    });
    // This signal also comes when the tree is cleared, with a null item, and when syncHistory()
    // sets the current item. Both are turned away before the address is read.
    connect(treeHistory_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (syncing_ || !item) return;
        act([&] {
            // syncHistory() stored the address of the node in the item. It is good only as long as
            // the manager keeps the tree the items were built from.
            manager_->SelectHistoryItem(reinterpret_cast<HistoryNode*>(item->data(0, Qt::UserRole).value<quintptr>()));
        });
        // The hooks are optional, hence the test. The redraw comes after act(), when the new
        // selection is already in the state.
        if (hooks_.requestChartRedraw) hooks_.requestChartRedraw();
    });
    connect(btnHighlight_, &QPushButton::clicked, this, [this] {
        act([&] { manager_->Highlight(); });
        if (hooks_.requestChartRedraw) hooks_.requestChartRedraw();
    });
    connect(btnReject_, &QPushButton::clicked, this, [this] { act([&] { manager_->RejectSelected(); }); });
}

QWidget* ManualUpdateForm::buildInitialPage()
{
    auto* page = new QWidget;
    page->setObjectName("TabMUInitial");
    auto* l = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    btnAddNew_ = button("BtnMUAddNew", "Add New", page);
    btnMetricsEdit_ = button("BtnMUMetricsEdit", "Modify Metrics", page);
    btnAttributesEdit_ = button("BtnMUAttributesEdit", "Modify Attributes", page);
    btnDelete_ = button("BtnMUDeleteObject", "Delete Object", page);
    for (auto* b : {btnAddNew_, btnMetricsEdit_, btnAttributesEdit_, btnDelete_}) row->addWidget(b);
    l->addLayout(row);
    memo_ = new QPlainTextEdit(page);
    memo_->setObjectName("MemoMUHistory");
    // Holds only what sync() joins from the memo lines of the state.
    memo_->setReadOnly(true);
    l->addWidget(memo_, 1);
    connect(btnAddNew_, &QPushButton::clicked, this, [this] { act([&] { manager_->AddNewClicked(); }); });
    connect(btnMetricsEdit_, &QPushButton::clicked, this, [this] { act([&] { manager_->ModifyMetricsClicked(); }); });
    connect(btnAttributesEdit_, &QPushButton::clicked, this,
            [this] { act([&] { manager_->ModifyAttributesClicked(); }); });
    connect(btnDelete_, &QPushButton::clicked, this, [this] { act([&] { manager_->DeleteObjectClicked(); }); });
    return page;
}

QWidget* ManualUpdateForm::buildAttributesPage()
{
    auto* page = new QWidget;
    page->setObjectName("TabMUAttributes");
    auto* l = new QHBoxLayout(page);
    panelComplex_ = new QWidget(page);
    panelComplex_->setObjectName("PanelMUAttrComplex");
    panelComplex_->setFixedWidth(230);
    auto* c = new QVBoxLayout(panelComplex_);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(label("LblMUAttrComplexCaption", "Modify Attributes", panelComplex_));
    treeComplex_ = new QTreeWidget(panelComplex_);
    treeComplex_->setObjectName("TreeComplexAttributes");
    treeComplex_->setHeaderHidden(true);
    c->addWidget(treeComplex_, 1);
    comboComplex_ = new QComboBox(panelComplex_);
    comboComplex_->setObjectName("ComboMUAttrComplex");
    c->addWidget(comboComplex_);
    auto* cb = new QHBoxLayout;
    btnComplexAdd_ = button("BtnMUAttrComplexAdd", "Add", panelComplex_);
    btnComplexDel_ = button("BtnMUAttrComplexDel", "Delete", panelComplex_);
    cb->addWidget(btnComplexAdd_);
    cb->addWidget(btnComplexDel_);
    c->addLayout(cb);
    l->addWidget(panelComplex_);

    auto* right = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    lblAttrCaption_ = label("LblMUAttrCaption", "Modify Attributes", page);
    head->addWidget(lblAttrCaption_, 1);
    btnAttrSave_ = button("BtnMUAttrSave", "Save", page);
    btnAttrCancel_ = button("BtnMUAttrCancel", "Cancel", page);
    head->addWidget(btnAttrSave_);
    head->addWidget(btnAttrCancel_);
    right->addLayout(head);
    auto* value = new QHBoxLayout;
    value->addWidget(label("LabelMUAttrValues", "Value", page));
    editValue_ = new QLineEdit(page);
    editValue_->setObjectName("EditMUAttrValue");
    comboValue_ = new QComboBox(page);
    comboValue_->setObjectName("ComboMUAttrValue");
    btnValueEdit_ = button("BtnMUAttrValueEdit", "Edit", page);
    value->addWidget(editValue_, 1);
    value->addWidget(comboValue_, 1);
    value->addWidget(btnValueEdit_);
    right->addLayout(value);
    listAttributes_ = new QListWidget(page);
    listAttributes_->setObjectName("ListMUAttributes");
    right->addWidget(listAttributes_, 1);
    l->addLayout(right, 1);

    // Row -1 means that the list has no current row, for example after it was cleared; it must not
    // reach the manager as an attribute index.
    connect(listAttributes_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!syncing_ && row >= 0) act([&] { manager_->SelectAttribute(row); });
    });
    // textEdited comes only from typing, not from setText(). The text is stored without a sync(),
    // so the widgets are not written again at each key.
    connect(editValue_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!syncing_) manager_->SetValueText(t.toStdString());
    });
    connect(comboValue_, &QComboBox::activated, this, [this](int i) {
        if (!syncing_) manager_->SelectValue(i);
    });
    connect(btnValueEdit_, &QPushButton::clicked, this, [this] { act([&] { manager_->EditAttributeValue(); }); });
    connect(btnAttrSave_, &QPushButton::clicked, this, [this] { act([&] { manager_->SaveAttributes(); }); });
    connect(btnAttrCancel_, &QPushButton::clicked, this, [this] { act([&] { manager_->CancelAttributes(); }); });
    connect(treeComplex_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (syncing_ || !item) return;
        // The master is 0 and its components count from 1, as in the components of the state: the
        // second child has indexOfChild() 1 and becomes 2. syncAttributes() does the reverse.
        const int index = item->parent() ? item->parent()->indexOfChild(item) + 1 : 0;
        act([&] { manager_->SelectComponent(index); });
    });
    connect(comboComplex_, &QComboBox::activated, this, [this](int i) {
        // Only noted in the state; nothing else on the form is refreshed until the next operation.
        if (!syncing_) manager_->state().componentClasses.current = i;
    });
    connect(btnComplexAdd_, &QPushButton::clicked, this, [this] { act([&] { manager_->AddComponent(); }); });
    connect(btnComplexDel_, &QPushButton::clicked, this, [this] { act([&] { manager_->DeleteComponent(); }); });
    return page;
}

QWidget* ManualUpdateForm::buildMetricsPage()
{
    auto* page = new QWidget;
    page->setObjectName("TabMUMetrics");
    auto* l = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    head->addWidget(label("LabelMUMetrics", "Modify Metrics", page), 1);
    btnMetricsSave_ = button("BtnMUMetricsSave", "Save", page);
    btnMetricsCancel_ = button("BtnMUMetricsCancel", "Cancel", page);
    head->addWidget(btnMetricsSave_);
    head->addWidget(btnMetricsCancel_);
    l->addLayout(head);
    // Must be a MetricsTable, since gridEditing() casts to it.
    grid_ = new MetricsTable(page);
    grid_->setObjectName("GridMUMetrics");
    grid_->setColumnCount(3);
    grid_->setHorizontalHeaderLabels({"Point", "Lat", "Lon"});
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grid_->setColumnWidth(0, 50);
    // The triggers hold for the whole table; which cells really open an editor is decided by the
    // item flags that syncMetrics() sets.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    // The commit does not go through act(): it runs while the editor is still open, when the table
    // should not be rebuilt. The sync() follows from closeEditor through a queued connection, so
    // it runs when control is back in the event loop.
    auto* delegate = new PositionDelegate(
        [this](int row, int column, const std::string& text) {
            auto& g = manager_->state().grid;
            // The text is handed over first and then committed, so commitPending() finds the entry
            // of this very cell.
            g.setEditText(row, column, text);
            g.commitPending();
        },
        grid_);
    // The table does not take ownership of a delegate; it is deleted as a child of the grid, which
    // was given as its parent above.
    grid_->setItemDelegate(delegate);
    // Shown again once the editor has closed.
    connect(
        delegate, &QAbstractItemDelegate::closeEditor, this, [this] { sync(); }, Qt::QueuedConnection);
    // Lets eventFilter() see Enter, Down, Insert and Delete before the table handles them.
    grid_->installEventFilter(this);
    l->addWidget(grid_, 1);
    // The point list counts rows from 1 because its row 0 is the header, so a click in the first
    // table row is passed on as row 1.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (!syncing_) act([&] { manager_->state().grid.clickCell(row + 1, column); });
    });
    connect(btnMetricsSave_, &QPushButton::clicked, this, [this] { act([&] { manager_->SaveMetrics(); }); });
    connect(btnMetricsCancel_, &QPushButton::clicked, this, [this] { act([&] { manager_->CancelMetrics(); }); });
    return page;
}

QWidget* ManualUpdateForm::buildAddPage()
{
    auto* page = new QWidget;
    page->setObjectName("TabMUAdd");
    auto* l = new QHBoxLayout(page);
    treeTypes_ = new QTreeWidget(page);
    treeTypes_->setObjectName("TreeObjectTypes");
    treeTypes_->setHeaderHidden(true);
    l->addWidget(treeTypes_, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(label("LabelMUAddCaption", "Add New Object", page));
    radioPoint_ = new QRadioButton("Point", page);
    radioPoint_->setObjectName("RadioMUAddPoint");
    radioLine_ = new QRadioButton("Line", page);
    radioLine_->setObjectName("RadioMUAddLine");
    radioArea_ = new QRadioButton("Area", page);
    radioArea_->setObjectName("RadioMUAddArea");
    auto* radios = new QHBoxLayout;
    for (auto* r : {radioPoint_, radioLine_, radioArea_}) radios->addWidget(r);
    right->addLayout(radios);
    auto* find = new QHBoxLayout;
    find->addWidget(label("LabelMUAddFind", "Search:", page));
    editFind_ = new QLineEdit(page);
    editFind_->setObjectName("EditMUAddFind");
    find->addWidget(editFind_, 1);
    btnAddFind_ = button("BtnMUAddFind", "Find", page);
    find->addWidget(btnAddFind_);
    right->addLayout(find);
    checkFromNotice_ = new QCheckBox("From Notice to Mariners", page);
    checkFromNotice_->setObjectName("CheckMUAddFromNotice");
    right->addWidget(checkFromNotice_);
    right->addStretch(1);
    auto* buttons = new QHBoxLayout;
    btnAddOk_ = button("BtnMUAddOk", "Continue", page);
    btnAddCancel_ = button("BtnMUAddCancel", "Cancel", page);
    buttons->addWidget(btnAddOk_);
    buttons->addWidget(btnAddCancel_);
    right->addLayout(buttons);
    l->addLayout(right);

    // Works like the history tree: a null item or a change made by syncAdd() is ignored, and the
    // item carries the address of its TypeNode.
    connect(treeTypes_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (syncing_ || !item) return;
        act([&] {
            manager_->SelectObjectType(reinterpret_cast<TypeNode*>(item->data(0, Qt::UserRole).value<quintptr>()));
        });
    });
    // One handler for three buttons; the member pointer says which state field belongs to the
    // button.
    auto radio = [this](QRadioButton* r, ButtonState FormState::*field) {
        connect(r, &QRadioButton::toggled, this, [this, field](bool on) {
            if (syncing_) return;
            auto& s = manager_->state();
            // A change from Point to Line calls this twice: Qt first sends toggled(false) for
            // Point, which clears all three, and then toggled(true) for Line, which leaves only
            // addLine set.
            s.addPoint.checked = s.addLine.checked = s.addArea.checked = false;
            (s.*field).checked = on;
        });
    };
    radio(radioPoint_, &FormState::addPoint);
    radio(radioLine_, &FormState::addLine);
    radio(radioArea_, &FormState::addArea);
    connect(editFind_, &QLineEdit::textEdited, this,
            [this](const QString& t) { manager_->state().addFind = t.toStdString(); });
    // Enter in the search field does the same as the Find button.
    connect(editFind_, &QLineEdit::returnPressed, this, [this] { act([&] { manager_->FindObjectType(); }); });
    connect(btnAddFind_, &QPushButton::clicked, this, [this] { act([&] { manager_->FindObjectType(); }); });
    // `toggled` also comes from setChecked() in syncAdd(), unlike `clicked`, so the guard is
    // needed here.
    connect(checkFromNotice_, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_) manager_->state().addFromNotice = on;
    });
    connect(btnAddOk_, &QPushButton::clicked, this, [this] { act([&] { manager_->AddOk(); }); });
    connect(btnAddCancel_, &QPushButton::clicked, this, [this] { act([&] { manager_->AddCancel(); }); });
    return page;
}

QWidget* ManualUpdateForm::buildNoticePage()
{
    auto* page = new QWidget;
    page->setObjectName("TabMUFromMariner");
    auto* g = new QGridLayout(page);
    g->addWidget(label("LabelMUMarinerCaption", "Add new Object from Notice to Mariners", page), 0, 0, 1, 3);
    g->addWidget(label("LabelMUMarinerDatabase", "Database", page), 1, 0);
    comboNoticeDatabase_ = new QComboBox(page);
    comboNoticeDatabase_->setObjectName("ComboMUMarinerDatabase");
    g->addWidget(comboNoticeDatabase_, 1, 1, 1, 2);
    g->addWidget(label("LabelMUMarinerNotice", "Notice", page), 2, 0);
    editNotice_ = new QLineEdit(page);
    editNotice_->setObjectName("EditMUMarinerNotice");
    g->addWidget(editNotice_, 2, 1, 1, 2);
    g->addWidget(label("LabelMUMarinerSource", "Source Producing Agency", page), 3, 0);
    comboAgency_ = new QComboBox(page);
    comboAgency_->setObjectName("ComboMUMarinerAgency");
    g->addWidget(comboAgency_, 3, 1);
    editAgencyName_ = new QLineEdit(page);
    editAgencyName_->setObjectName("EditMUMarinerAgency");
    // Shows the agency name from the state, which syncNotice() writes; the choice itself is made
    // in the box beside it.
    editAgencyName_->setReadOnly(true);
    g->addWidget(editAgencyName_, 3, 2);
    g->addWidget(label("LabelMUMarinerSourceID", "Source Identification code", page), 4, 0);
    comboChart_ = new QComboBox(page);
    comboChart_->setObjectName("ComboMUMarinerSource");
    g->addWidget(comboChart_, 4, 1);
    btnNoticeShow_ = button("BtnMUMarinerShow", "Show", page);
    g->addWidget(btnNoticeShow_, 4, 2);
    auto* buttons = new QHBoxLayout;
    btnNoticeOk_ = button("BtnMUMarinerOk", "Continue", page);
    btnNoticeCancel_ = button("BtnMUMarinerCancel", "Cancel", page);
    buttons->addStretch(1);
    buttons->addWidget(btnNoticeOk_);
    buttons->addWidget(btnNoticeCancel_);
    g->addLayout(buttons, 5, 0, 1, 3);
    g->setRowStretch(6, 1);

    connect(comboNoticeDatabase_, &QComboBox::activated, this,
            [this](int i) { act([&] { manager_->SelectNoticeDatabase(i); }); });
    connect(comboAgency_, &QComboBox::activated, this, [this](int i) { act([&] { manager_->SelectAgency(i); }); });
    // Only the index is kept here, without a sync(); the Show and Continue buttons run the
    // operations.
    connect(comboChart_, &QComboBox::activated, this, [this](int i) {
        if (!syncing_) manager_->state().noticeCharts.current = i;
    });
    connect(editNotice_, &QLineEdit::textEdited, this,
            [this](const QString& t) { manager_->state().noticeDescriptor = t.toStdString(); });
    connect(btnNoticeShow_, &QPushButton::clicked, this, [this] { act([&] { manager_->ShowNoticeChart(); }); });
    connect(btnNoticeOk_, &QPushButton::clicked, this, [this] { act([&] { manager_->AddFromNotice(); }); });
    // The page shares CancelMetrics() with the Cancel button of the metrics page, so a change to
    // that method acts on both.
    connect(btnNoticeCancel_, &QPushButton::clicked, this, [this] { act([&] { manager_->CancelMetrics(); }); });
    return page;
}

QWidget* ManualUpdateForm::buildMultiPage()
{
    auto* page = new QWidget;
    page->setObjectName("TabMUMultiAttr");
    auto* g = new QGridLayout(page);
    lblMultiCaption_ = label("LblMultiAttrCaption", "Edit Attribute", page);
    g->addWidget(lblMultiCaption_, 0, 0, 1, 3);
    g->addWidget(label("LblMultiAttrAvailable", "Available", page), 1, 0);
    g->addWidget(label("LblMultiAttrSelected", "Selected", page), 1, 2);
    listAvailable_ = new QListWidget(page);
    listAvailable_->setObjectName("ListMultiAttrAvailable");
    listSelected_ = new QListWidget(page);
    listSelected_->setObjectName("ListMultiAttrSelected");
    // Both lists span grid rows 2 to 4, which leaves the middle column free for the two arrow
    // buttons.
    g->addWidget(listAvailable_, 2, 0, 3, 1);
    g->addWidget(listSelected_, 2, 2, 3, 1);
    btnMultiAdd_ = button("BtnMultiAttrAdd", "\xE2\x86\x92", page);
    btnMultiRemove_ = button("BtnMultiAttrRemove", "\xE2\x86\x90", page);
    g->addWidget(btnMultiAdd_, 2, 1);
    g->addWidget(btnMultiRemove_, 3, 1);
    auto* buttons = new QHBoxLayout;
    btnMultiOk_ = button("BtnMultiAttrOk", "Ok", page);
    btnMultiCancel_ = button("BtnMultiAttrCancel", "Cancel", page);
    buttons->addStretch(1);
    buttons->addWidget(btnMultiOk_);
    buttons->addWidget(btnMultiCancel_);
    g->addLayout(buttons, 5, 0, 1, 3);

    // Shared by the button and the double click, which makes its item current first. With no
    // current item the row passed on is -1.
    auto addSelected = [this] { act([&] { manager_->SelectMultiValue(listAvailable_->currentRow()); }); };
    auto removeSelected = [this] { act([&] { manager_->RemoveMultiValue(listSelected_->currentRow()); }); };
    connect(listAvailable_, &QListWidget::itemDoubleClicked, this, addSelected);
    connect(btnMultiAdd_, &QPushButton::clicked, this, addSelected);
    connect(listSelected_, &QListWidget::itemDoubleClicked, this, removeSelected);
    connect(btnMultiRemove_, &QPushButton::clicked, this, removeSelected);
    // The row is written back to the state because setItems() sets the current row from there;
    // without this the next sync() would throw the user's selection back.
    connect(listAvailable_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (!syncing_) manager_->state().multiAvailable.current = r;
    });
    connect(listSelected_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (!syncing_) manager_->state().multiSelected.current = r;
    });
    connect(btnMultiOk_, &QPushButton::clicked, this, [this] { act([&] { manager_->StoreMultiValues(); }); });
    connect(btnMultiCancel_, &QPushButton::clicked, this, [this] { act([&] { manager_->CancelMultiValues(); }); });
    return page;
}

// The common way from a widget to the manager. The guard keeps signals raised inside sync() from
// starting an operation, which would call sync() again. The operation may wait for a box, so the
// call can last as long as the box stands.
void ManualUpdateForm::act(const std::function<void()>& operation)
{
    if (syncing_) return;
    operation();
    sync();
}

// Each showing starts over: the chart set list is switched off, the form is placed on the chart,
// and the manager begins again on the initial page. The state is complete and synced before the
// event goes to the base class.
void ManualUpdateForm::showEvent(QShowEvent* event)
{
    if (hooks_.setChartSetListEnabled) hooks_.setChartSetListEnabled(false);
    // Keeps input away while the manager fills its state; enabled again below, before the sync().
    setEnabled(false);
    if (hooks_.chartArea) {
        const QRect area = hooks_.chartArea();
        // Puts the form along the lower edge of the chart at full width. QRect::bottom() is the
        // last row inside, hence the + 1: an area with top 0 and bottom 799 and a form 300 high
        // give top 500.
        setGeometry(area.left(), area.bottom() + 1 - height(), area.width(), height());
    }
    manager_->ShowPage(kPageInitial);
    manager_->Init();
    manager_->FillDatabases();
    // In this mode syncAttributes() shows the text field disabled with the Edit button beside it.
    manager_->state().valueEditor = kEditList;
    setEnabled(true);
    sync();
    QWidget::showEvent(event);
}

void ManualUpdateForm::hideEvent(QHideEvent* event)
{
    // An open box would vanish with the form while its event loop ran on, and the operation behind
    // it would wait for an answer that nobody can give.
    ownDialogs_->cancelOpen();
    // The counterpart of showEvent(): the list was switched off there and has to come back
    // whenever the form hides.
    if (hooks_.setChartSetListEnabled) hooks_.setChartSetListEnabled(true);
    QWidget::hideEvent(event);
}

bool ManualUpdateForm::SetMetricsPoint(const chartengine::GeoPoint& position)
{
    // Not while a box of the form waits for its answer.
    if (ownDialogs_->open()) return false;
    // The result tells the caller whether the position was used; when it was not, the widgets are
    // left as they are.
    const bool used = manager_->SetMetricsPoint(position);
    if (used) sync();
    return used;
}

// Not held back by an open box, unlike SetMetricsPoint() and ObjectPicked(). The sync() then
// replaces tree items if the manager has built its history anew.
void ManualUpdateForm::DatasetRemoved(const std::string& database, const ObjectId& dataset)
{
    manager_->DatasetRemoved(database, dataset);
    sync();
}

void ManualUpdateForm::ObjectPicked(const ObjectId& id)
{
    if (ownDialogs_->open()) return;
    manager_->ObjectPicked(id);
    sync();
}

// Returning true keeps a key from the table, which would otherwise act on it as well. Everything
// not handled here goes on to the base class.
bool ManualUpdateForm::eventFilter(QObject* watched, QEvent* event)
{
    // Keys reach the table itself only while no cell editor is open.
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto& g = manager_->state().grid;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: act([&] { g.keyEnter(); }); return true;
        case Qt::Key_Down:
            // Down is special only on the last point: with 3 points the list takes the key when
            // its selected row is 3. On other rows the table moves the cell itself.
            if (g.selectedRow() != static_cast<int>(g.pointCount())) break;
            act([&] { g.keyDown(); });
            return true;
        case Qt::Key_Insert: act([&] { g.keyInsert(); }); return true;
        case Qt::Key_Delete: act([&] { g.keyDelete(); }); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Searches the tree depth first for the item that carries this address; null when there is none.
// The addresses are only compared and `node` is not read, so the search itself does not need a
// live node.
QTreeWidgetItem* ManualUpdateForm::historyItem(const HistoryNode* node) const
{
    QTreeWidgetItem* found = nullptr;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        if (found) return;
        if (item->data(0, Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(node)) found = item;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < treeHistory_->topLevelItemCount(); ++i) walk(treeHistory_->topLevelItem(i));
    return found;
}

void ManualUpdateForm::sync()
{
    // Set for the whole run: nearly every setter below can raise a signal that is also connected
    // to a user handler.
    syncing_ = true;
    const FormState& s = manager_->state();
    // The page comes first, because syncMetrics() asks the stack for its current page before it
    // opens a cell editor.
    pages_->setCurrentIndex(s.page);
    panelHistory_->setEnabled(s.historyEnabled);
    btnHighlight_->setEnabled(s.highlight.enabled);
    // Both must hold: the state allows the rejection and the manager is in service mode.
    btnReject_->setEnabled(s.reject.enabled && manager_->serviceMode());
    setItems(comboDatabase_, s.databases);
    syncHistory();
    const QString memo = [&] {
        QStringList lines;
        for (const auto& m : s.memo) lines << qs(m);
        return lines.join('\n');
    }();
    // setPlainText() would put the cursor and the scroll position back to the start, so the text
    // is set only when it has changed.
    if (memo_->toPlainText() != memo) memo_->setPlainText(memo);
    syncAttributes();
    syncMetrics();
    syncAdd();
    syncNotice();
    lblMultiCaption_->setText(qs(s.multiCaption));
    setItems(listAvailable_, s.multiAvailable);
    setItems(listSelected_, s.multiSelected);
    syncing_ = false;
}

void ManualUpdateForm::syncHistory()
{
    const FormState& s = manager_->state();
    // The tree is rebuilt only for a new generation, which keeps the user's folding and scrolling
    // in between. The items hold raw addresses, so the manager must raise the number whenever it
    // replaces its nodes.
    if (historyShown_ != s.historyGeneration) {
        historyShown_ = s.historyGeneration;
        treeHistory_->clear();
        std::function<void(QTreeWidgetItem*, const std::vector<std::unique_ptr<HistoryNode>>&)> add =
            [&](QTreeWidgetItem* parent, const std::vector<std::unique_ptr<HistoryNode>>& nodes) {
                for (const auto& n : nodes) {
                    // Without a parent the item goes to the top level of the tree.
                    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeHistory_);
                    item->setText(0, qs(n->text));
                    item->setIcon(0, treeIcon(n->image));
                    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(n.get())));
                    add(item, n->children);
                }
            };
        add(nullptr, s.historyTree);
        treeHistory_->expandAll();
    }
    // With no selection in the state, or a node that is not in the tree, the current item of the
    // widget is left alone.
    if (QTreeWidgetItem* item = s.historySelected ? historyItem(s.historySelected) : nullptr) {
        treeHistory_->setCurrentItem(item);
        treeHistory_->scrollToItem(item);
    }
}

// The value is shown in one of three ways: a combo box for kEditCombo, a disabled text field with
// the Edit button for kEditList, and otherwise a text field open to typing.
void ManualUpdateForm::syncAttributes()
{
    const FormState& s = manager_->state();
    panelComplex_->setVisible(s.complexPanel);
    lblAttrCaption_->setVisible(!s.complexPanel);
    setItems(listAttributes_, s.attributes);
    editValue_->setVisible(s.valueEditor != kEditCombo);
    editValue_->setEnabled(s.valueEditor != kEditList);
    btnValueEdit_->setVisible(s.valueEditor == kEditList);
    comboValue_->setVisible(s.valueEditor == kEditCombo);
    // setText() moves the cursor to the end, so a text that is already there is not set again.
    if (editValue_->text() != qs(s.valueText)) editValue_->setText(qs(s.valueText));
    setItems(comboValue_, s.valueCombo);
    // The component tree: the master with its components.
    bool same = treeComplex_->topLevelItemCount() == (s.components.empty() ? 0 : 1);
    if (same && !s.components.empty()) {
        QTreeWidgetItem* root = treeComplex_->topLevelItem(0);
        // The state lists the master first and then its components: three entries match a root
        // with two children. Entry i + 1 belongs to child i.
        same = root->childCount() + 1 == static_cast<int>(s.components.size());
        for (int i = 0; same && i < root->childCount(); ++i)
            same = root->child(i)->text(0) == qs(s.components[static_cast<std::size_t>(i + 1)].text);
    }
    if (!same) {
        // The current item goes with the old items; it is set again below from componentSelected.
        treeComplex_->clear();
        if (!s.components.empty()) {
            auto* root = new QTreeWidgetItem(treeComplex_, {qs(s.components.front().text)});
            root->setIcon(0, treeIcon(kImagePoint));
            for (std::size_t i = 1; i < s.components.size(); ++i) {
                auto* c = new QTreeWidgetItem(root, {qs(s.components[i].text)});
                c->setIcon(0, treeIcon(kImageLine));
            }
            root->setExpanded(true);
        }
    }
    if (s.componentSelected >= 0 && treeComplex_->topLevelItemCount() > 0) {
        QTreeWidgetItem* root = treeComplex_->topLevelItem(0);
        // 0 is the master itself and 2 its second child, the reverse of the numbering in the
        // handler of this tree. A negative value leaves the current item as it is.
        treeComplex_->setCurrentItem(s.componentSelected == 0 ? root : root->child(s.componentSelected - 1));
    }
    setItems(comboComplex_, s.componentClasses);
    btnComplexDel_->setEnabled(s.componentDelete.enabled);
}

void ManualUpdateForm::syncMetrics()
{
    const FormState& s = manager_->state();
    const MetricsGrid& g = s.grid;
    btnMetricsSave_->setText(qs(s.metricsSaveCaption));
    btnMetricsSave_->setEnabled(g.saveEnabled());
    // With a header and four further rows rowCount() is 5 and the table gets 4.
    const int rows = g.rowCount() - 1;  // without the header
    grid_->setRowCount(rows);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = grid_->item(r - 1, c);
            // New rows come without items, so they are made on first use and then kept; later runs
            // only change their text and flags.
            if (!item) {
                item = new QTableWidgetItem;
                grid_->setItem(r - 1, c, item);
            }
            item->setText(qs(g.cellText(r, c)));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Column 0 is the point number and cannot be edited. The row for a new point and those
            // after it are not editable either, so a double click there opens no editor.
            if (c > 0 && r < g.newPointRow()) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
        }
    if (gridEditing(grid_)) return;  // the open editor keeps its cell
    grid_->clearSelection();
    if (g.selectedRow() >= 1 && g.selectedRow() <= rows) {
        if (g.wholeRowSelected()) {
            // The current cell is set first, since selectRow() alone would not say which column
            // holds it.
            grid_->setCurrentCell(g.selectedRow() - 1, 0);
            grid_->selectRow(g.selectedRow() - 1);
        } else {
            grid_->setCurrentCell(g.selectedRow() - 1, g.selectedColumn());
            // The editor is opened only while its page is the one on show; the state can ask for
            // editing when another page stands in front.
            if (g.editing() && pages_->currentIndex() == kPageMetrics) {
                // Reported before editItem(). The call goes through manager_ because `g` is a
                // const reference.
                manager_->state().grid.editorOpened();
                // Works only on an item with ItemIsEditable, so the flags set in the loop above
                // must already be in place.
                grid_->editItem(grid_->item(g.selectedRow() - 1, g.selectedColumn()));
            }
        }
    }
}

void ManualUpdateForm::syncAdd()
{
    const FormState& s = manager_->state();
    // As with the history, the items hold node addresses and are rebuilt only for a new
    // generation, so an opened group stays open between operations.
    if (typesShown_ != s.typeGeneration) {
        typesShown_ = s.typeGeneration;
        treeTypes_->clear();
        std::function<void(QTreeWidgetItem*, const std::vector<std::unique_ptr<TypeNode>>&)> add =
            [&](QTreeWidgetItem* parent, const std::vector<std::unique_ptr<TypeNode>>& nodes) {
                for (const auto& n : nodes) {
                    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeTypes_);
                    item->setText(0, qs(n->text));
                    item->setIcon(0, treeIcon(n->image == 2 ? kImagePoint : 1));
                    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(n.get())));
                    add(item, n->children);
                }
            };
        add(nullptr, s.typeTree);
        // Opens the top level only, so the groups show their direct entries and deeper ones stay
        // folded.
        treeTypes_->expandToDepth(0);
    }
    if (s.typeSelected) {
        // The iterator goes through items at every depth, folded ones included; setCurrentItem()
        // and scrollToItem() then bring the match into view.
        QTreeWidgetItemIterator it(treeTypes_);
        for (; *it; ++it)
            if ((*it)->data(0, Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(s.typeSelected)) {
                treeTypes_->setCurrentItem(*it);
                treeTypes_->scrollToItem(*it);
                break;
            }
    }
    const std::pair<QRadioButton*, const ButtonState*> radios[] = {
        {radioPoint_, &s.addPoint}, {radioLine_, &s.addLine}, {radioArea_, &s.addArea}};
    for (const auto& [r, b] : radios) {
        r->setEnabled(b->enabled);
        // Qt does not let the checked button of an exclusive group be unchecked. The rule is
        // lifted for the moment of the change, so that the state can also show no button checked.
        r->setAutoExclusive(false);
        r->setChecked(b->checked);
        r->setAutoExclusive(true);
    }
    btnAddOk_->setEnabled(s.addOk.enabled);
    if (editFind_->text() != qs(s.addFind)) editFind_->setText(qs(s.addFind));
    checkFromNotice_->setChecked(s.addFromNotice);
}

// The agency name is set without a comparison because its field is read-only. The notice text is
// typed by the user, so it is written only when it differs, which leaves the cursor where it is.
void ManualUpdateForm::syncNotice()
{
    const FormState& s = manager_->state();
    setItems(comboNoticeDatabase_, s.noticeDatabases);
    setItems(comboAgency_, s.noticeAgencies);
    setItems(comboChart_, s.noticeCharts);
    if (editNotice_->text() != qs(s.noticeDescriptor)) editNotice_->setText(qs(s.noticeDescriptor));
    editAgencyName_->setText(qs(s.noticeAgencyName));
}

}  // namespace manualupdates
