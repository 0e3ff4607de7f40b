// What the user reads when an operation ended with an error: the error's own text,
// or a plain sentence where it carries none (memory ran out, an unknown error).
#pragma once

#include <QString>

namespace platform {

class Platform;

// The text of the exception being handled; call from inside a catch block.
QString currentErrorText();

// Shows the exception being handled in the platform's message box; call from
// inside a catch block.
void reportCurrentError(Platform& platform);

}  // namespace platform
