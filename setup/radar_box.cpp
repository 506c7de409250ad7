/*
 * Shows the radar overlay settings in a group box and writes them back. Load() keeps what it read
 * in loaded_ and fills the controls, settings() lays the controls over that copy, and Store()
 * passes both states to ChangeSettingsFile(). Load() has to come first, as the other two build on
 * loaded_.
 */
#include "setup/radar_box.h"
#include "setup/setup_session.h"

#include "core/settings.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace setup {

RadarSettingsBox::RadarSettingsBox(QWidget* parent) : QGroupBox(QStringLiteral("Radar overlay"), parent)
{
    setObjectName(QStringLiteral("gbRadar"));
    // The layout and widgets get this box as parent, so Qt deletes them with it.
    auto* g = new QGridLayout(this);
    edLibrary_ = new QLineEdit(this);
    edLibrary_->setObjectName(QStringLiteral("edRadarLibrary"));
    edLibrary_->setToolTip(QStringLiteral("File name of the radar library in the program folder"));
    sePort_ = new QSpinBox(this);
    sePort_->setObjectName(QStringLiteral("seRadarPort"));
    sePort_->setRange(1, 65535);
    edSimIp_ = new QLineEdit(this);
    edSimIp_->setObjectName(QStringLiteral("edRadarSimIp"));
    edSimIp_->setMaxLength(15);
    edSimIp_->setPlaceholderText(QStringLiteral("own address"));
    ckSim_ = new QCheckBox(QStringLiteral("start with the simulator"), this);
    ckSim_->setObjectName(QStringLiteral("ckRadarSim"));
    g->addWidget(new QLabel(QStringLiteral("Radar library:"), this), 0, 0);
    g->addWidget(edLibrary_, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Stream port:"), this), 0, 2);
    g->addWidget(sePort_, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Simulator Ip:"), this), 1, 0);
    g->addWidget(edSimIp_, 1, 1);
    g->addWidget(ckSim_, 1, 2, 1, 2);
}

void RadarSettingsBox::Load(const platform::ProgramFolder& folder)
{
    loaded_ = radar::RadarSettings::load(ReadSettingsFile(folder));
    edLibrary_->setText(QString::fromStdString(loaded_.library));
    // The spin box clamps to its range, so a stored 0 shows as 1 and settings() returns 1.
    sePort_->setValue(loaded_.port);
    edSimIp_->setText(QString::fromStdString(loaded_.simulatorAddress));
    ckSim_->setChecked(loaded_.simulator);
}

radar::RadarSettings RadarSettingsBox::settings() const
{
    // Starting from the loaded copy keeps the values of members that have no control here.
    radar::RadarSettings s = loaded_;
    s.library = edLibrary_->text().trimmed().toStdString();
    s.port = sePort_->value();
    s.simulatorAddress = edSimIp_->text().trimmed().toStdString();
    s.simulator = ckSim_->isChecked();
    return s;
}

bool RadarSettingsBox::Store(const platform::ProgramFolder& folder)
{
    // loaded_ is not updated, so a second Store() again passes the values of the last Load() as
    // the first state.
    return ChangeSettingsFile(
        folder, [this](platform::IniFile& ini) { loaded_.save(ini); },
        [this](platform::IniFile& ini) { settings().save(ini); });
}

}  // namespace setup
