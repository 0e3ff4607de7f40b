// Windows of ours that must leave no trace in a picture of the screen taken a
// moment after they go. A compositing window manager may show a window for a
// while after it is hidden: GNOME's and KDE's shrink and fade a closing window,
// KDE's fades out a closing menu or hint. A grab in that while holds a ghost.
#pragma once

#include <QMenu>

class QWidget;

namespace vcl {

// Makes `w` invisible on the screen at once, before it is hidden: fully
// see-through (the manager reads that before it learns of the hiding), and, for a
// menu or a hint (no frame, and KDE's manager fades those out whatever their
// opacity), off every screen. Showing it again needs setWindowOpacity(1.0).
void vanishBeforeHiding(QWidget* w);

// A pop-up menu that vanishes so whenever it closes (an item chosen, a press
// outside, Escape), and shows whole again when it opens.
class VanishingMenu : public QMenu {
  public:
    using QMenu::QMenu;
    void setVisible(bool visible) override;
};

}  // namespace vcl
