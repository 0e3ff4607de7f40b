// Numbers typed into the tool panel's fields, read as real numbers.
#pragma once

#include <QString>
#include <optional>

namespace overlay {

// The text as a real number in the user's number format (the locale's decimal
// point, signs and exponent; no group separators), surrounding blanks ignored,
// kept with a 64-bit significand. Texts that hold anything else, and values that
// are not finite ("inf", "nan", "1e400"), cannot be read.
std::optional<long double> readReal(const QString& text);

}  // namespace overlay
