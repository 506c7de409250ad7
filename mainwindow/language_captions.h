// Carries the language engine's text assignments (bridge/settings/language.h) out on
// the program's windows: each names a window and a child by object name.
// Captions go to buttons, labels, check boxes, group boxes, actions, tab
// pages (their tab's text) and window titles; list steps to combo boxes,
// list widgets and the radio buttons of a group box; grid columns to table
// widgets.  An element that does not exist (a form not built yet) is skipped
// and counted.
#pragma once

#include "bridge/settings/language.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace mainwindow {

struct LanguageCaptionsResult {
    int applied = 0;
    int skipped = 0;
    // "window.element" of the skipped assignments, each once.
    QStringList missing;
};

// `windowOf` gives the window of an object name ("Form1", "ArpaDlg", ...),
// null when it does not exist.
LanguageCaptionsResult applyLanguageTexts(const std::vector<bridge::TextAssignment>& texts,
                                          const std::function<QWidget*(const QString&)>& windowOf);

}  // namespace mainwindow
