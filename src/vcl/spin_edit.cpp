/*
 * Keeps the number only as the line edit's text: value() parses it and setValue() writes it back
 * within the range. Arrow buttons and the Up and Down keys step through setValue(), and losing the
 * focus passes typed text through it too. OnChange hangs on textChanged alone, so typing and
 * stepping report in the same way.
 */
#include "spin_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <algorithm>

#include "application.h"

namespace vcl {

SpinEdit::SpinEdit(QWidget* parent, int minValue, int maxValue, int increment, int value)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)),
      min_(minValue),
      max_(maxValue),
      increment_(increment) {
    // Only what can become an integer may be typed: a sign and digits.
    edit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[+-]?[0-9]{0,10}")), edit_));
    edit_->installEventFilter(this);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, &SpinEdit::stepUp);
    connect(down_, &QToolButton::clicked, this, &SpinEdit::stepDown);
    connect(edit_, &QLineEdit::textChanged, this, [this] { runHandler(OnChange); });
    setFocusProxy(edit_);
    edit_->setText(QString::number(clamp(value)));
}

int SpinEdit::value() const {
    bool ok = false;
    const int v = edit_->text().trimmed().toInt(&ok);
    // Empty text, a lone sign or a number too big for int, such as 9999999999, does not parse and
    // counts as the minimum.
    return ok ? v : min_;
}

// Takes long long so that a step near the limits of int cannot overflow before it is clamped.
// Needs min_ <= max_.
int SpinEdit::clamp(long long v) const {
    return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

void SpinEdit::setValue(int v) {
    const QString t = QString::number(clamp(v));
    // Compares text, not numbers: 007 is rewritten as 7, while text that already matches is left
    // untouched.
    if (t != edit_->text()) edit_->setText(t);
}

void SpinEdit::stepUp() {
    setValue(clamp(static_cast<long long>(value()) + increment_));
}
// From a typed 500 in a range of 0 to 100, a step of 5 gives 495, clamped to 100.
void SpinEdit::stepDown() {
    setValue(clamp(static_cast<long long>(value()) - increment_));
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusOut) {
            setValue(value());
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up) {
                stepUp();
                return true;
            }
            if (key == Qt::Key_Down) {
                stepDown();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinEdit::resizeEvent(QResizeEvent*) {
    const int arrowWidth = std::max(10, height() / 2);
    edit_->setGeometry(0, 0, width() - arrowWidth, height());
    up_->setGeometry(width() - arrowWidth, 0, arrowWidth, height() / 2);
    // Takes the odd pixel: a height of 21 gives 10 to the upper arrow and 11 to this one.
    down_->setGeometry(width() - arrowWidth, height() / 2, arrowWidth, height() - height() / 2);
}

}  // namespace vcl
