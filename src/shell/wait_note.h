// A small note beside the launcher while a freeze waits for the desktop's answer
// (a desktop that first asks the user whether the program may take screenshots,
// or that does not answer at all): the user sees why no drawing comes, and that a
// right click ends the wait.
#pragma once

#include <QLabel>
#include <functional>

namespace shell {

class WaitNote : public QLabel {
    Q_OBJECT
  public:
    WaitNote();

    // Shows the note with its top-left corner at `topLeft` (screen units), above
    // every other window.
    void showAt(QPoint topLeft);

    // Runs on a right press on the note.
    std::function<void()> OnRightPress;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace shell
