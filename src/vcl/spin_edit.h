// A numeric field with up and down arrows. Its value is the integer that its
// text holds, or the minimum when the text holds none; a typed value outside the
// range is kept as typed until the field loses the focus, when it is brought into
// range. The arrows (buttons or keys) step by the increment and never leave the
// range. OnChange runs on every change of the text. (QSpinBox refuses such typing
// and reverts instead of clamping, hence a line edit with two arrows.)
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>

class QToolButton;

namespace vcl {

class SpinEdit : public QWidget {
    Q_OBJECT
  public:
    SpinEdit(QWidget* parent, int minValue, int maxValue, int increment, int value);

    int value() const;
    void setValue(int v);  // clamped to the range
    QString text() const { return edit_->text(); }
    void setText(const QString& t) { edit_->setText(t); }
    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    int increment() const { return increment_; }
    QLineEdit* editor() const { return edit_; }

    void stepUp();
    void stepDown();

    std::function<void()> OnChange;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    int clamp(long long v) const;

    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    int increment_;
};

}  // namespace vcl
