// The object query and edit dialog (`QueryDlg`): a stored object picked on
// the chart with its name, note (with an optional picture), data lines,
// warning before a waypoint, fill, and the time and strength of the area
// kinds.  It stays open beside the chart, types with its own on-screen
// keyboard and stores everything when it hides.  The picture viewer
// (`ObjPic`) shows only files under the info folder, read with a bounded
// image reader.
#pragma once

#include "bridge/editing/stored_objects.h"
#include "bridge/editing/stored_objects_query.h"

#include <QDialog>
#include <QPoint>

#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

namespace bridge {
class PointerMoves;
}

namespace dialogs {

class OnScreenKeyboard;

// Reads a picture with an allocation limit and a size check; a null image
// and `error` when it is refused or cannot be read.
QImage ReadPictureBounded(const QString& file, QString* error = nullptr);

class ObjectPictureViewer final : public QDialog {
    Q_OBJECT
public:
    explicit ObjectPictureViewer(QWidget* parent = nullptr);
    void setPicture(const QImage& image, const QString& caption);
    void grow();    // "+"
    void shrink();  // "-"
    const QImage& picture() const { return image_; }

private:
    QLabel* label_;
    QImage image_;
};

class ObjectQueryDialog final : public QDialog {
    Q_OBJECT
public:
    ObjectQueryDialog(bridge::ObjectQuery& query, std::filesystem::path infoFolder, QWidget* parent = nullptr);
    ~ObjectQueryDialog() override;

    // Fills the dialog with a picked object and shows it; false when the
    // object is no longer stored.
    bool showObject(const records::DbObjectHeader& picked, int hitIndex, int hitPointNumber, bool legHit = false);
    // A select-pick of the chart mouse (its clicked position kept for a
    // critical point added on a leg).
    bool showPick(const bridge::ObjectPickResult& pick);
    // Point `index` of the secondary past-track ring, shown only; false for
    // an empty entry.
    bool showRingPoint(int index);
    // The chart position of the last pick ("Query chart" asks the chart there).
    const std::optional<core::GeoPoint>& clickedPosition() const { return clickedAt_; }
    // "norsk" selects the Norwegian keyboard.
    void setLanguage(const QString& language);
    // The on-screen keys type into this field (the one that got the focus).
    void directKeyboardTo(QWidget* field) { keyTarget_ = field; }
    // Stores the edits now (the dialog does this when it hides).
    bridge::QuerySaveResult SaveObject();

    // Asks for a picture file (default: a file dialog in the info folder).
    std::function<QString()> pickPicture;
    // Shows a refusal or failure to the operator (default: a message box).
    std::function<void(const QString&)> showError;

    // The pointer: onto `OKBtn` when an object is shown, back to where it
    // was when the dialog hides (not while a route is being drawn).
    void usePointer(bridge::PointerMoves* moves, std::function<bool()> routeBeingDrawn);
    // Screen width for the layout rules (default: the dialog's screen).
    void setScreenWidth(int width);
    int screenWidth() const;
    // Screens at least this wide show the on-screen keyboard.
    static constexpr int kKeyboardScreenWidth = 1200;
    // Width kept for the fields beside the keyboard.
    static constexpr int kFieldsWidth = 480;
    // Where the pointer goes on `OKBtn` (screen pixels).
    QPoint okButtonPointerTarget() const;

    // The controls, by the names the windows and tests use.
    QLineEdit* Text = nullptr;
    QPlainTextEdit* ObjInfo = nullptr;
    QPlainTextEdit* ObjData = nullptr;
    QPushButton *OKBtn = nullptr, *QueryBtn = nullptr, *FileBtn = nullptr, *WpBtn = nullptr;
    QTimeEdit* dtTime = nullptr;
    QSpinBox* udSpd = nullptr;
    QLineEdit* edSpd = nullptr;
    QCheckBox* ckWarning = nullptr;
    QRadioButton *rbMinutes = nullptr, *rbNm = nullptr;
    QSpinBox* seMinutes = nullptr;
    QCheckBox* ckFill = nullptr;
    OnScreenKeyboard *iKeyBoard1 = nullptr, *iKeyBoard2 = nullptr;
    ObjectPictureViewer* viewer() { return viewer_; }

signals:
    // After the edits were stored (the chart is redrawn, a route reloaded ...).
    void saved(const bridge::QuerySaveResult& result);
    // "Query chart": the chart objects at the clicked position.
    void queryChartRequested();

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FileBtnClick();
    void WpBtnClick();
    void typeInto(QWidget* target, const QString& text, int key);
    void fill(const bridge::QueryView& view);
    void setRingMode(bool on);
    void FormResize();
    void pointerOntoOk();
    void pointerBack();

    bridge::ObjectQuery& query_;
    std::filesystem::path infoFolder_;
    ObjectPictureViewer* viewer_;
    QWidget* keyTarget_ = nullptr;
    bool filling_ = false;
    bool changed_ = false;
    bool open_ = false;
    QString shownName_;
    records::DbObjectHeader picked_{};
    std::optional<core::GeoPoint> clickedAt_;
    bool isRoute_ = false;
    QString language_;
    int screenWidth_ = 0;  // 0: the dialog's screen
    bridge::PointerMoves* pointer_ = nullptr;
    std::function<bool()> routeBeingDrawn_;
    std::optional<QPoint> pointerBefore_;  // where the pointer was when the dialog opened
};

}  // namespace dialogs
