// Shared by the dialog tests: the application object and the picture grab.
#pragma once

#include <QString>
#include <QWidget>

namespace dialogs_test {

// Creates the QApplication once (offscreen platform under CTest).
void ensureApplication();
// Grabs a shown widget into build/dialogs_png/<name>.png for a look by eye;
// returns the path.
QString grabToPng(QWidget& widget, const QString& name);

}  // namespace dialogs_test
