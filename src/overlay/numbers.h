// Numbers typed into the tool panel's fields, read as real numbers.
#pragma once

#include <QString>
#include <optional>

namespace overlay {

// The text as a real number in the user's number format (the locale's decimal
// point, signs and exponent; no group separators), surrounding blanks ignored,
// kept with a 64-bit significand (and the extended exponent range: "1e400" is read).
// Texts that hold anything else, and values that are not finite even there ("inf",
// "nan", "1e5000"), cannot be read.
std::optional<long double> readReal(const QString& text);

}  // namespace overlay
