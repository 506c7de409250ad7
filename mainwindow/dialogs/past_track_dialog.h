// "Past Tracks": the primary tracks drawn (by dates or the last period),
// their names and time marks, the secondary ring's visibility, length and
// marks, and the select / cut / delete operations.  A view of
// bridge::PastTrackChoices over the settings record.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace records {
class ObjectDatabase;
}
namespace core {
struct SetupRec;
}
namespace bridge {
class PastTrackChoices;
}

namespace mainwindow {

class PastTrackDialog final : public QWidget {
    Q_OBJECT
public:
    // `database` gives the record database when the recorded track is deleted.
    PastTrackDialog(core::SetupRec& settings, bridge::PastTrackChoices& choices,
                    std::function<records::ObjectDatabase*()> database, QWidget* parent = nullptr);

    template <class T>
    T* part(const char* name) const
    {
        return findChild<T*>(QString::fromLatin1(name));
    }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void enableSpan();

    core::SetupRec& s_;
    bridge::PastTrackChoices& choices_;
    std::function<records::ObjectDatabase*()> database_;
    QDateTimeEdit *from_ = nullptr, *to_ = nullptr, *after_ = nullptr;
    QLabel *fromLabel_ = nullptr, *toLabel_ = nullptr, *afterLabel_ = nullptr;
    QRadioButton *span_ = nullptr, *last_ = nullptr, *h1_ = nullptr, *h12_ = nullptr;
    QComboBox *timeLast_ = nullptr, *mark1_ = nullptr, *mark2_ = nullptr;
    QCheckBox *showName_ = nullptr, *showMark_ = nullptr, *visible2_ = nullptr, *mark2Box_ = nullptr;
    bool loading_ = false;
};

}  // namespace mainwindow
