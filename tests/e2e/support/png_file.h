// PNG files as the end-to-end tests read them back: through libpng itself, the
// reference decoder, so that a saved picture is compared with the screen pixel by
// pixel without any converter in between.
#pragma once

#include <string>

#include "picture.h"

namespace e2e {

struct PngFile {
    Shot picture;         // 8-bit RGB, row 0 at the top; empty when it could not be read
    int bitDepth = 0;     // as the file's header says
    int colourType = -1;  // PNG_COLOR_TYPE_* as the file's header says
    std::string error;    // why it could not be read ("" when it was)
};

// Decodes the whole file. Palettes and grey are expanded to RGB and 16-bit samples
// cut to 8, so that any valid PNG gives a picture; the header's own kind is kept
// beside it for tests that want a particular one. An alpha channel is kept out of
// the picture, and said in `colourType`.
PngFile readPngFile(const std::string& path);

}  // namespace e2e
