#include "numbers.h"

#include <locale.h>
#include <stdlib.h>

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <string>

namespace overlay {

std::optional<long double> readReal(const QString& text) {
    // The user's signs and decimal point become the C locale's, so that the
    // C library can read the value in extended precision whatever the locale.
    const QLocale user = QLocale::system();
    QString t = text.trimmed();
    t.replace(user.negativeSign(), QStringLiteral("-"));
    t.replace(user.positiveSign(), QStringLiteral("+"));
    t.replace(user.exponential(), QStringLiteral("e"), Qt::CaseInsensitive);
    t.replace(user.decimalPoint(), QStringLiteral("."));
    static const QRegularExpression plainNumber(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!plainNumber.match(t).hasMatch()) return std::nullopt;

    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string s = t.toStdString();
    char* end = nullptr;
    const long double v = strtold_l(s.c_str(), &end, c);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace overlay
