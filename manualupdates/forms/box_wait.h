// The boxes of the manual update form wait over the form only: the box
// shows without taking the program's input, the given controls are off
// while it stands, and the rest of the program (the chart, the tool bars,
// the other windows) goes on taking the input.
#pragma once

#include <QDialog>

#include <initializer_list>

namespace manualupdates {

// Shows `box` and waits for its answer (Rejected when it goes away
// unanswered, or when `over`, the dialog it stands over, finishes first).
int waitForBox(QDialog& box, std::initializer_list<QWidget*> disabled, QDialog* over = nullptr);

}  // namespace manualupdates
