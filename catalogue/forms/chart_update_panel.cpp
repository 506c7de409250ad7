/*
 * Runs a chart update from a small tool window and tells the rest of the program what changed.
 * ApplyUpdates hands the chosen database and folder to updater_; a question raised by the updater
 * comes back through S57UpdatesProgress and the host's prompt, and the outcome ends in S57Updates.
 * A successful run sets updated_, which belongs to the current databaseName_ and makes FormHide
 * ask for a reload. The object list is filled from the updater's results, and a double click on a
 * row leads to GoToFrame.
 */
#include "catalogue/forms/chart_update_panel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace catalogue {

namespace {

// Turns an object's update instruction into the word for the Change column. Codes other than 1 to
// 3 still give a readable word, so a row is not left blank.
const char* instructionText(int ruin)
{
    switch (ruin) {
    case 1: return "inserted";
    case 2: return "deleted";
    case 3: return "modified";
    default: return "changed";
    }
}

}  // namespace

UpdateMsgDlg::UpdateMsgDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpdateMsgDlg"));
    setWindowTitle(QStringLiteral("Update Message"));
    // CustomizeWindowHint drops the default title bar buttons, so the dialog is answered with its
    // own three buttons or the keyboard.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    auto* v = new QVBoxLayout(this);
    txInfo_ = new QLabel(this);
    txInfo_->setObjectName(QStringLiteral("txInfo"));
    txInfo_->setWordWrap(true);
    v->addWidget(txInfo_);
    auto* row = new QHBoxLayout;
    const char* names[3] = {"Continue", "Skip", "Stop"};
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QPushButton(QString::fromLatin1(names[i]), this);
        buttons_[i]->setObjectName(QStringLiteral("btn") + QString::fromLatin1(names[i]));
        row->addWidget(buttons_[i]);
        // A copy made in each pass gives every lambda its own number: the button at index 0 ends
        // the dialog with 1, the one at index 2 with 3. Capturing i by reference would leave it
        // dangling after the loop.
        const int result = i + 1;
        connect(buttons_[i], &QPushButton::clicked, this, [this, result] { done(result); });
    }
    buttons_[0]->setDefault(true);
    buttons_[0]->setAutoDefault(true);
    v->addLayout(row);
    setMinimumSize(235, 46);
}

QPushButton* UpdateMsgDlg::button(int result) const
{
    // Results count from 1 and the array from 0, so 1 gives buttons_[0]; 0 or 4 gives null instead
    // of reading outside the array.
    return result >= 1 && result <= 3 ? buttons_[result - 1] : nullptr;
}

// updater_ is built from *service_, so the service must not be null and service_ must stay
// declared before updater_ in the class. The prompt and message functions the host left empty are
// filled in here, which lets the other methods call them without a check.
ChartUpdatePanel::ChartUpdatePanel(std::shared_ptr<chartengine::ChartSetService> service, ChartUpdateHost host,
                                   QWidget* parent)
    : QWidget(parent), service_(std::move(service)), updater_(*service_), host_(std::move(host))
{
    setObjectName(QStringLiteral("ChartUpdatePanel"));
    setWindowTitle(QStringLiteral("C-Map CM93/3 update"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(748, 450);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Chart database:"), this), 0, 0);
    databases_ = new QComboBox(this);
    databases_->setObjectName(QStringLiteral("cbDatabase"));
    g->addWidget(databases_, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Update medium:"), this), 1, 0);
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("edUpdatePath"));
    path_->setPlaceholderText(QStringLiteral("folder of an S-57 exchange set (CATALOG.031)"));
    g->addWidget(path_, 1, 1);
    browse_ = new QPushButton(QStringLiteral("Browse..."), this);
    apply_ = new QPushButton(QStringLiteral("Apply updates"), this);
    apply_->setObjectName(QStringLiteral("btnApply"));
    g->addWidget(browse_, 1, 2);
    g->addWidget(apply_, 1, 3);
    objects_ = new QTreeWidget(this);
    objects_->setObjectName(QStringLiteral("tvUpdatedObjects"));
    objects_->setHeaderLabels(
        {QStringLiteral("Dataset"), QStringLiteral("Update file"), QStringLiteral("Change"), QStringLiteral("Object")});
    objects_->setRootIsDecorated(false);
    objects_->header()->setStretchLastSection(true);
    g->addWidget(objects_, 2, 0, 1, 4);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lbStatus"));
    g->addWidget(status_, 3, 0, 1, 4);
    g->setColumnStretch(1, 1);
    g->setRowStretch(2, 1);

    prompt_ = new UpdateMsgDlg(this);
    if (!host_.prompt) {
        host_.prompt = [this](const QString& text) {
            // The text goes in before adjustSize, so that the dialog is sized for the message it
            // is about to show.
            prompt_->txInfo()->setText(text);
            prompt_->adjustSize();
            // A host's waitForPrompt must return the same codes as the dialog's exec, since either
            // value is passed on as the answer.
            return host_.waitForPrompt ? host_.waitForPrompt(*prompt_) : prompt_->exec();
        };
    }
    if (!host_.message) {
        host_.message = [this](const QString& caption, const QString& text, bool warning) {
            QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, caption, text, QMessageBox::Ok,
                            this);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        };
    }
    // The value returned here is the answer the updater gets, so S57UpdatesProgress has to keep to
    // the updater's codes and not the dialog's.
    updater_.setQuestion([this](int state, const std::string& text, const std::string& dataset) {
        return S57UpdatesProgress(state, QString::fromStdString(text), QString::fromStdString(dataset));
    });

    // textActivated is sent for a choice by the user and not for clear, addItem or
    // setCurrentIndex. FormShow can therefore refill the box without touching databaseName_ or
    // updated_.
    connect(databases_, &QComboBox::textActivated, this, &ChartUpdatePanel::DatabaseChanged);
    connect(apply_, &QPushButton::clicked, this, &ChartUpdatePanel::ApplyUpdates);
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString caption = QStringLiteral("Update medium");
        const QString dir = host_.chooseFolder ? host_.chooseFolder(this, caption, path_->text())
                                               : QFileDialog::getExistingDirectory(this, caption, path_->text());
        // A cancelled folder dialog gives an empty string, and the path already entered is kept.
        if (!dir.isEmpty()) path_->setText(dir);
    });
    connect(objects_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { GoToFrame(item->data(3, Qt::UserRole).toString()); });
}

void ChartUpdatePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void ChartUpdatePanel::hideEvent(QHideEvent* event)
{
    FormHide();
    QWidget::hideEvent(event);
}

void ChartUpdatePanel::FormShow()
{
    if (host_.chartArea) {
        const QRect area = host_.chartArea();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With an area from
        // top 100 and 800 high, bottom() is 899; a panel 450 high starts at 900 - 450 = 450 and
        // ends on row 899.
        if (area.isValid()) setGeometry(area.left(), area.bottom() + 1 - height(), area.width(), height());
    }
    databases_->clear();
    if (host_.databaseNames) {
        const QString names = QString::fromStdString(host_.databaseNames());
        // Skipping empty parts keeps a trailing or doubled separator from adding a blank entry:
        // "A;;B;" gives two names.
        for (const QString& n : names.split(';', Qt::SkipEmptyParts)) databases_->addItem(n);
    }
    // Before a database has been chosen the name is empty and nothing matches, so the box stays on
    // its first entry. ApplyUpdates later adopts that entry.
    const int current = databases_->findText(databaseName_);
    if (current >= 0) databases_->setCurrentIndex(current);
    // From here on viewMoved() tells of moves made during this showing.
    viewMoved_ = false;
    databases_->setFocus();
}

void ChartUpdatePanel::FormHide()
{
    // A chart set that was updated here is reloaded in the chart views (and
    // an S-57 database chosen here, as the vendor's panel did).
    if (!databaseName_.isEmpty() && (databaseName_.startsWith(QLatin1String("(S57")) || updated_)) {
        if (host_.reloadDatabase) host_.reloadDatabase(databaseName_.toStdString());
        // Cleared so that hiding the panel again without a new update does not reload a second
        // time. Names starting with "(S57" pass the test above without the flag.
        updated_ = false;
    }
}

void ChartUpdatePanel::DatabaseChanged(const QString& name)
{
    // The flag speaks for the current name alone, so another name starts without it, while
    // choosing the same entry again keeps it.
    if (name != databaseName_) updated_ = false;
    databaseName_ = name;
}

void ChartUpdatePanel::ApplyUpdates()
{
    // The box shows its first entry without sending textActivated, so a user who accepts that
    // entry has not set databaseName_ yet.
    if (databaseName_.isEmpty() && databases_->count() > 0) DatabaseChanged(databases_->currentText());
    if (databaseName_.isEmpty() || path_->text().isEmpty()) {
        // With no database or no path the run ends silently, before the list of the previous
        // update is cleared.
        S57Updates(-1);
        return;
    }
    objects_->clear();
    status_->setText(QStringLiteral("Updating %1 ...").arg(databaseName_));
    const int result = updater_.Apply(databaseName_.toStdString(), path_->text().toStdString());
    if (result != chartengine::kChartSetOk) {
        // The shift moves non-negative failure codes below -1, clear of the "nothing done" value:
        // code 3 becomes -2 - 3 = -5.
        S57Updates(-2 - result, QString::fromStdString(updater_.lastError()));
        return;
    }
    updated_ = true;
    for (const auto& o : updater_.updatedObjects()) {
        // Passing objects_ as parent adds the row and gives the tree ownership, so
        // objects_->clear() deletes it at the next update.
        auto* item =
            new QTreeWidgetItem(objects_,
                                {QString::fromStdString(o.dataset), QString::fromStdString(o.file),
                                 QString::fromLatin1(instructionText(o.instruction)), QString::fromStdString(o.guid)});
        // The double click handler reads the identifier from this role of column 3, so both places
        // must use the same column and role.
        item->setData(3, Qt::UserRole, QString::fromStdString(o.guid));
    }
    // A count of 0 is still a success and is reported as such.
    S57Updates(static_cast<int>(updater_.updatedObjects().size()));
}

int ChartUpdatePanel::S57UpdatesProgress(int state, const QString& text, const QString& dataset)
{
    // Other states, and questions without text, are answered with "continue" without disturbing
    // the user.
    if ((state != 2 && state != 8) || text.isEmpty()) return 0;
    // The dataset name is put in front when there is one, as in "A: text"; otherwise the text
    // stands alone.
    const int answer = host_.prompt(dataset.isEmpty() ? text : dataset + QStringLiteral(": ") + text);
    switch (answer) {
    case 1: return 0;   // Continue
    case 2: return 1;   // Skip
    default: return 2;  // Stop, or the prompt closed otherwise
    }
}

void ChartUpdatePanel::S57Updates(int result, const QString& error)
{
    if (result == -1) return;
    if (result < -1) {
        status_->setText(QStringLiteral("Update failed."));
        // The updater's own error text is preferred; the general sentence stands in when it is
        // empty.
        host_.message(QStringLiteral("CMap Update"), error.isEmpty() ? QStringLiteral("The update failed.") : error,
                      true);
        return;
    }
    const QString text = QStringLiteral("%1 updated; %2 object(s) changed.").arg(databaseName_).arg(result);
    status_->setText(text);
    // The language file's message replaces the plain box, but the object count can still be read
    // in the status line.
    if (host_.languageMessage) {
        host_.languageMessage(QStringLiteral("C-Map"), 107, 48);
    } else {
        host_.message(QStringLiteral("CMap Update"), text, false);
    }
}

void ChartUpdatePanel::GoToFrame(const QString& guid)
{
    // A row without an identifier has nothing to move to, so neither the view nor viewMoved_
    // changes.
    if (guid.isEmpty()) return;
    if (host_.goToObject) host_.goToObject(guid.toStdString());
    if (host_.requestRepaint) host_.requestRepaint();
    viewMoved_ = true;
}

}  // namespace catalogue
