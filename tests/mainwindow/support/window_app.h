// What the window tests share: the one application of a test program and
// letting its queued events run.
#pragma once

namespace mainwindow_test {

// Makes the program's QApplication (once; it lives until the process ends,
// so no window system object outlives it at exit).  Always true, for a
// namespace-scope initialiser.
bool makeApplication(const char* programName);

// Runs the queued events a few rounds (layouts, queued signals, paints).
void settle(int rounds = 5);

}  // namespace mainwindow_test
