/*
 * Shows the stored points of the current target in a table and stores a row once both its
 * positions are filled in. An edit passes from the delegate into the table item, whose change
 * signal leads through cellEdited() to ApplyRow(). After a successful store the host is told and
 * FormShow() fills the table again from the database. The filling_ flag marks changes made by
 * code, which must not be stored as edits.
 */
#include "mainwindow/dialogs/point_list_dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dialogs {

// The position cells are typed through their edit masks (degrees, minutes
// with three decimals, the hemisphere letter in capitals).  Enter applies the
// row; Up, Right or Down after typing applies it too and is swallowed; Left
// only moves in the text.
class PositionDelegate final : public QStyledItemDelegate {
public:
    explicit PositionDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            if (const QString mask = PointListDialog::editMask(index.column()); !mask.isEmpty())
                line->setInputMask(mask);
            // The mark is kept on the editor itself, so each newly opened cell starts as not typed
            // in.
            line->setProperty("typed", false);
        }
        return editor;
    }
    // With a blank tens digit in the minutes, displayText() keeps the blank, while text() would
    // drop it and move the rest one place left.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // The text with every position of the mask, so that the fields stay where the mask puts them.
        if (line && !line->inputMask().isEmpty())
            model->setData(index, line->displayText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* line = qobject_cast<QLineEdit*>(object);
        if (line && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool typed = line->property("typed").toBool();
            if (key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
                // Nothing typed yet, so the key keeps its ordinary effect.
                if (!typed) return QStyledItemDelegate::eventFilter(object, event);
                line->setProperty("typed", false);
                // The view handles this at once: the row may be stored and the table refilled
                // before closeEditor is emitted.
                emit commitData(line);
                emit closeEditor(line, QAbstractItemDelegate::NoHint);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                line->setProperty("typed", false);
            else if (key != Qt::Key_Left)
                line->setProperty("typed", true);
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

// In a mask 0 is an optional digit, 9 a required one and A a required letter, which > turns into a
// capital. Latitude thus takes one or two degree digits and longitude one to three. The mask
// accepts any letter as the hemisphere.
QString PointListDialog::editMask(int column)
{
    switch (column) {
    case 1: return QStringLiteral(" 09\u00B0 09.000' >A");
    case 2: return QStringLiteral("009\u00B0 09.000' >A");
    default: return {};
    }
}

PointListDialog::PointListDialog(Host host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(std::move(host)), grid_(new QTableWidget(this))
{
    setObjectName(QStringLiteral("ListDlg"));
    setWindowTitle(QStringLiteral("Point list"));
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->setColumnCount(3);
    grid_->setColumnWidth(0, 25);
    // Wide enough for a whole position text in the font in use.
    const int position = std::max(96, grid_->fontMetrics().horizontalAdvance(QStringLiteral("000° 00.000' W")) + 12);
    grid_->setColumnWidth(1, position);
    grid_->setColumnWidth(2, position);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setItemDelegate(new PositionDelegate(grid_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(grid_);
    resize(25 + 2 * position + 30, 260);
    // This signal is also emitted when code sets a text, hence the filling_ flag.
    connect(grid_, &QTableWidget::itemChanged, this, &PointListDialog::cellEdited);
}

void PointListDialog::showEvent(QShowEvent* event)
{
    FormShow();
    QWidget::showEvent(event);
}

// Rebuilds the table from the database. Without a database there are no stored points and just the
// two empty rows appear.
void PointListDialog::FormShow()
{
    const routes::PointListTarget target = host_.target ? host_.target() : routes::PointListTarget{};
    records::ObjectDatabase* db = host_.database ? host_.database() : nullptr;
    const std::vector<routes::PointListRow> rows =
        db ? routes::pointListRows(*db, target.id) : std::vector<routes::PointListRow>{};
    filling_ = true;
    grid_->clearContents();
    grid_->setHorizontalHeaderLabels({target.route || !target.shapeTool ? QStringLiteral("WP") : QStringLiteral("Pt."),
                                      QStringLiteral("Lat."), QStringLiteral("Lon.")});
    // Rows by point number, then two empty rows for the next points.
    int last = 0;
    // The highest number counts, not the number of points: points 1, 2 and 5 give seven rows, with
    // 3 and 4 left blank.
    for (const auto& r : rows) last = std::max(last, r.number);
    grid_->setRowCount(last + 2);
    // Every cell gets an item, which the loop below and typeCell() use without a null check.
    for (int n = 1; n <= last + 2; ++n) {
        auto* number = new QTableWidgetItem(QString::number(n));
        number->setFlags(number->flags() & ~Qt::ItemIsEditable);
        grid_->setItem(n - 1, 0, number);
        grid_->setItem(n - 1, 1, new QTableWidgetItem);
        grid_->setItem(n - 1, 2, new QTableWidgetItem);
    }
    for (const auto& r : rows) {
        // The number is the place in the table, so it must be 1 or more.
        grid_->item(r.number - 1, 1)->setText(QString::fromStdString(r.lat));
        grid_->item(r.number - 1, 2)->setText(QString::fromStdString(r.lon));
    }
    filling_ = false;
}

void PointListDialog::cellEdited(QTableWidgetItem* item)
{
    if (filling_ || !item || item->column() == 0) return;
    ApplyRow(item->row() + 1);
}

// The flag keeps cellEdited() from applying the row during setText(), so it is applied once, here,
// and its outcome can be returned. A row or column out of range gives a default result.
routes::PointListApply PointListDialog::typeCell(int row, int column, const QString& text)
{
    if (row < 1 || row > grid_->rowCount() || column < 1 || column > 2) return {};
    filling_ = true;
    grid_->item(row - 1, column)->setText(text);
    filling_ = false;
    return ApplyRow(row);
}

// Returns a default result when there is no database, the row is out of range or a position is
// still empty.
routes::PointListApply PointListDialog::ApplyRow(int row)
{
    routes::PointListApply out;
    records::ObjectDatabase* db = host_.database ? host_.database() : nullptr;
    if (!db || row < 1 || row > grid_->rowCount()) return out;
    const QTableWidgetItem* lat = grid_->item(row - 1, 1);
    const QTableWidgetItem* lon = grid_->item(row - 1, 2);
    // A row is stored once both of its positions are typed.
    if (!lat || !lon || lat->text().trimmed().isEmpty() || lon->text().trimmed().isEmpty()) return out;
    const routes::PointListTarget target = host_.target ? host_.target() : routes::PointListTarget{};
    out = routes::applyPointListRow(*db, target, row, lat->text().toStdString(), lon->text().toStdString());
    switch (out.outcome) {
    case routes::PointListApply::Outcome::Stored:
        // The host is told first, because FormShow() asks it for the target again and that may
        // have changed with the new point. The refill deletes the old items, so lat and lon must
        // not be used after it.
        if (host_.applied) host_.applied(out);
        FormShow();
        break;
    case routes::PointListApply::Outcome::Refused:
    case routes::PointListApply::Outcome::Failed:
        // The table is not refilled here, so the typed text stays for correction.
        if (host_.showError) host_.showError(QString::fromStdString(out.message));
        break;
    case routes::PointListApply::Outcome::Ignored: break;
    }
    return out;
}

}  // namespace dialogs
