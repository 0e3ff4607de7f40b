/*
 * Decodes a PNG through libpng into 8-bit RGB rows and copies them into a Shot. The header's bit
 * depth and colour type are recorded before any conversion is requested. A libpng error leaves by
 * a long jump: the handler stores the message in the result and control returns to the setjmp in
 * the reader, which frees libpng's structures and returns an empty picture.
 */
#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace e2e {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng's errors jump back to the read with the message kept; its warnings are
// not failures of the file.
void onError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // libpng does not allow an error handler to return, so it has to end in this jump.
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

}  // namespace

PngFile readPngFile(const std::string& path) {
    PngFile out;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        out.error = "cannot open " + path;
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.error, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        out.error = "libpng could not start";
        return out;
    }
    // Everything the jump may skip lives outside this frame's locals that change
    // after setjmp: the rows are sized once the header is known.
    std::vector<png_byte> bytes;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        // The picture is emptied, but the depth and colour type stay if the header had been read.
        out.picture = {};
        if (out.error.empty()) out.error = "libpng failed";
        return out;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Row sizes must be asked for after this call: a 10-pixel row of 16-bit RGBA takes 80 bytes in
    // the file's format and 30 after the conversions.
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    const std::size_t stride = png_get_rowbytes(png, info);
    bytes.resize(stride * static_cast<std::size_t>(height));
    rows.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = &bytes[stride * y];
    png_read_image(png, rows.data());
    // Reading on to the end chunk makes a file cut off after its pixels count as an error.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    out.picture.width = width;
    out.picture.height = height;
    out.picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const png_byte* row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x)
            out.picture.pixels[static_cast<std::size_t>(y) * width + x] = {
                row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
    return out;
}

}  // namespace e2e
