// The bridge keyboard's command host as model state: the bearing-line and
// range-marker panels, the radar panel's sliders and the key dispatcher are
// flags, values and signals here, bound by the main window and by the key
// handling.  The 25 ms tick drains the keyboard mailbox through it.
#pragma once

#include "sensors/keyboard_commands.h"

#include <QObject>
#include <QString>

#include <array>

namespace bridge {

class KeyboardHostModel final : public QObject, public sensors::IKeyboardCommandHost {
    Q_OBJECT
public:
    explicit KeyboardHostModel(QObject* parent = nullptr) : QObject(parent) {}

    bool EblActive(int n) const override { return valid(n) && ebl_[std::size_t(n - 1)]; }
    bool VrmActive(int n) const override { return valid(n) && vrm_[std::size_t(n - 1)]; }
    void ShowEbl(int n, const std::string& text) override { emit eblText(n, QString::fromStdString(text)); }
    bool VrmMetres(int n) const override { return valid(n) && vrmMetres_[std::size_t(n - 1)]; }
    void ShowVrm(int n, const std::string& text, const char* unit) override
    {
        emit vrmText(n, QString::fromStdString(text), QString::fromLatin1(unit ? unit : ""));
    }
    void DrawShipAndTargets() override { emit overlayRedraw(); }
    bool RadarPanelVisible() const override { return radarPanel_; }
    int RadarTransPosition() const override { return radarTrans_; }
    void SetRadarTransPosition(int position) override
    {
        radarTrans_ = position;
        emit radarTransChanged(position);
    }
    int RadarHiLiPosition() const override { return radarHiLi_; }
    void SetRadarTransparency(double transparency) override { emit radarTransparency(transparency); }
    void HandleKeyboardKey(int code, int low16) override { emit keyboardKey(code, low16); }

    // Window side.
    void setEblActive(int n, bool on)
    {
        if (valid(n)) ebl_[std::size_t(n - 1)] = on;
    }
    void setVrmActive(int n, bool on)
    {
        if (valid(n)) vrm_[std::size_t(n - 1)] = on;
    }
    void setVrmMetres(int n, bool on)
    {
        if (valid(n)) vrmMetres_[std::size_t(n - 1)] = on;
    }
    void setRadarPanelVisible(bool on) { radarPanel_ = on; }
    void setRadarHiLiPosition(int position) { radarHiLi_ = position; }

signals:
    void eblText(int n, const QString& text);
    void vrmText(int n, const QString& text, const QString& unit);
    void overlayRedraw();
    void radarTransChanged(int position);
    void radarTransparency(double transparency);
    // Every other key of the bridge keyboard, for the key dispatcher.
    void keyboardKey(int code, int low16);

private:
    static bool valid(int n) { return n == 1 || n == 2; }
    std::array<bool, 2> ebl_{}, vrm_{}, vrmMetres_{};
    bool radarPanel_ = false;
    int radarTrans_ = 0;
    int radarHiLi_ = 0;
};

}  // namespace bridge
