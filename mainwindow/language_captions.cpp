/*
 * Carries out a list of text assignments on live widgets, in the order given. For each one the
 * window is looked up, then the element inside it, and the operation picks a helper that tests the
 * element's Qt type. A helper returns false when the type or index does not fit, and that result
 * alone decides whether the assignment counts as applied or skipped. List steps build on each
 * other, so clearing, adding and selecting must arrive in that order.
 */
#include "mainwindow/language_captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

namespace mainwindow {

namespace {

using bridge::TextAssignment;
using bridge::TextOp;

QObject* findElement(QWidget* window, const QString& name)
{
    // The window itself is matched here because findChild searches only its descendants.
    if (name.isEmpty() || window->objectName() == name) return window;
    return window->findChild<QObject*>(name);
}

// The tab widget that shows `page` as one of its pages, with its index.
QTabWidget* tabOf(QWidget* page, int& index)
{
    // Climbs more than one level because Qt puts a stacked widget between a tab widget and its
    // pages.
    for (QWidget* p = page->parentWidget(); p; p = p->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            index = tabs->indexOf(page);
            // The nearest tab widget decides. A widget nested deeper inside a page gives index -1,
            // so its caption is not mistaken for the tab's text.
            return index >= 0 ? tabs : nullptr;
        }
    }
    return nullptr;
}

// The radio buttons of a group box, in creation order.
QList<QRadioButton*> radioButtons(QGroupBox* group)
{
    // Buttons of a nested group box are left out, as they would shift the indices setEntry relies
    // on.
    return group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

// Buttons, labels and group boxes are widgets too, so they are tested before the general QWidget
// branch, which only serves windows and tab pages. Any other plain widget has no caption and gives
// false. isWindow is true when the assignment named no element.
bool setCaption(QObject* object, bool isWindow, const QString& text)
{
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        int index = -1;
        if (isWindow || widget->isWindow()) {
            widget->setWindowTitle(text);
        } else if (QTabWidget* tabs = tabOf(widget, index)) {
            tabs->setTabText(index, text);
        } else {
            return false;
        }
    } else {
        return false;
    }
    return true;
}

bool setHint(QObject* object, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(text);
        return true;
    }
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(text);
        return true;
    }
    return false;
}

// Replaces the text of an entry that already exists and never adds one; an index outside the list
// is refused.
bool setEntry(QObject* object, int index, const QString& text)
{
    if (index < 0) return false;
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        if (index >= combo->count()) return false;
        combo->setItemText(index, text);  // the selection stays
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(object)) {
        if (index >= list->count()) return false;
        list->item(index)->setText(text);  // check marks stay
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        const auto buttons = radioButtons(group);
        if (index >= buttons.size()) return false;
        buttons[index]->setText(text);
        return true;
    }
    return false;
}

// Works on combo boxes and list widgets only; a group box, which setEntry accepts, gives false
// here.
bool listStep(QObject* object, const TextAssignment& a)
{
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        switch (a.op) {
        case TextOp::ClearList: combo->clear(); return true;
        case TextOp::AddEntry:
            combo->addItem(a.text);
            // Every entry shows without scrolling.
            if (combo->maxVisibleItems() < combo->count()) combo->setMaxVisibleItems(combo->count());
            return true;
        // The index is checked against the entries present now, so selecting must follow adding.
        // With 3 entries, index 2 is selected while 3 becomes -1, which leaves nothing selected.
        case TextOp::SelectEntry: combo->setCurrentIndex(a.index < combo->count() ? a.index : -1); return true;
        default: return false;
        }
    }
    if (auto* list = qobject_cast<QListWidget*>(object)) {
        switch (a.op) {
        case TextOp::ClearList: list->clear(); return true;
        case TextOp::AddEntry: list->addItem(a.text); return true;
        case TextOp::SelectEntry:
            list->setCurrentRow(a.index < list->count() ? a.index : -1);
            if (a.index < 0) list->clearSelection();
            return true;
        default: return false;
        }
    }
    return false;
}

bool setColumn(QObject* object, int column, const QString& text)
{
    auto* grid = qobject_cast<QTableWidget*>(object);
    if (!grid || column < 0 || column >= grid->columnCount()) return false;
    auto* heading = grid->horizontalHeaderItem(column);
    // A column has no heading item until one is set; the table takes ownership of the new one.
    if (!heading) {
        heading = new QTableWidgetItem;
        grid->setHorizontalHeaderItem(column, heading);
    }
    heading->setText(text);
    // Setting a heading also blanks the column's existing cells, so rows filled earlier lose their
    // text in this column. Cells without an item are passed over.
    for (int row = 0; row < grid->rowCount(); ++row)
        if (auto* cell = grid->item(row, column)) cell->setText(QString());
    return true;
}

}  // namespace

LanguageCaptionsResult applyLanguageTexts(const std::vector<TextAssignment>& texts,
                                          const std::function<QWidget*(const QString&)>& windowOf)
{
    LanguageCaptionsResult result;
    for (const TextAssignment& a : texts) {
        // Without a lookup function, or when it returns null, the assignment falls through to the
        // skipped count.
        QWidget* window = windowOf ? windowOf(a.window) : nullptr;
        QObject* element = window ? findElement(window, a.element) : nullptr;
        bool done = false;
        if (element) {
            switch (a.op) {
            case TextOp::Caption: done = setCaption(element, a.element.isEmpty(), a.text); break;
            case TextOp::Hint: done = setHint(element, a.text); break;
            case TextOp::SetEntry: done = setEntry(element, a.index, a.text); break;
            case TextOp::ClearList:
            case TextOp::AddEntry:
            case TextOp::SelectEntry: done = listStep(element, a); break;
            case TextOp::ColumnText: done = setColumn(element, a.index, a.text); break;
            case TextOp::Height:
                if (auto* widget = qobject_cast<QWidget*>(element)) {
                    // For this operation index carries the height in pixels, not a position in a
                    // list.
                    widget->setFixedHeight(a.index);
                    done = true;
                }
                break;
            }
        }
        if (done) {
            ++result.applied;
        } else {
            ++result.skipped;
            const QString name = a.window + u'.' + a.element;
            // Two failed assignments to the same element raise skipped by 2 but add one name. An
            // element that exists but does not suit the operation is listed too.
            if (!result.missing.contains(name)) result.missing.push_back(name);
        }
    }
    return result;
}

}  // namespace mainwindow
