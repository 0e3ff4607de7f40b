// A picture button that never takes the keyboard focus. Raised buttons draw a
// face over their whole area with a raised edge, sunken while pressed; flat ones
// draw no face at all, only a thin frame while the pointer is over them (sunken
// while pressed), so that what lies behind shows around the picture. Presses of
// any mouse button are reported (a QToolButton passes right presses on to its
// parent otherwise).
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

    Style style() const { return style_; }
    // Whether the pointer is over the button (a flat button then shows its frame).
    bool hovered() const { return hovered_; }

    // Called for a press of any mouse button, before a left click is recognised.
    std::function<void(Qt::MouseButton)> OnMouseDown;
    // Called for a left click.
    std::function<void()> OnClick;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    Style style_;
    bool hovered_ = false;
};

}  // namespace vcl
