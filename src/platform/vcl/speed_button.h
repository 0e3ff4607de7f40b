// A picture button that never takes the keyboard focus. Raised buttons draw a
// button face; flat ones draw only a frame while the pointer is over them, so
// that what lies behind shows around the picture. Presses of any mouse button are
// reported (a QToolButton passes right presses on to its parent otherwise).
#pragma once

#include <QIcon>
#include <QToolButton>
#include <functional>

namespace vcl {

class SpeedButton : public QToolButton {
    Q_OBJECT
  public:
    enum class Style { Raised, Flat };

    SpeedButton(QWidget* parent, Style style, const QString& hint, const QString& picture,
                int pictureWidth, int pictureHeight);

    // Called for a press of any mouse button, before a left click is recognised.
    std::function<void(Qt::MouseButton)> OnMouseDown;
    // Called for a left click.
    std::function<void()> OnClick;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace vcl
