// Reading JPEG files back in tests with libjpeg's own decoder, and holding them
// against the pixels they were written from.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/raster.h"

// libjpeg's header wants <cstdio> first.
#include <jpeglib.h>

namespace testing_support {

// A JPEG decoded by libjpeg into `space` (three samples a pixel, row after row).
// Without smoothing, each chroma sample is repeated over the block of pixels it
// stands for (blockWidth x blockHeight), as it is stored.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    int components = 0;
    int blockWidth = 1;
    int blockHeight = 1;
    std::vector<unsigned char> samples;
    const unsigned char* at(int x, int y) const {
        return samples.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

inline DecodedJpeg decodeJpeg(const QByteArray& data, J_COLOR_SPACE space, bool smoothChroma) {
    DecodedJpeg d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    d.components = cinfo.num_components;
    if (d.components == 3) {
        d.blockWidth = cinfo.max_h_samp_factor / cinfo.comp_info[1].h_samp_factor;
        d.blockHeight = cinfo.max_v_samp_factor / cinfo.comp_info[1].v_samp_factor;
    }
    cinfo.out_color_space = space;
    cinfo.do_fancy_upsampling = smoothChroma ? TRUE : FALSE;
    jpeg_start_decompress(&cinfo);
    d.width = static_cast<int>(cinfo.output_width);
    d.height = static_cast<int>(cinfo.output_height);
    d.samples.resize(static_cast<std::size_t>(d.width) * d.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* row =
            d.samples.data() + static_cast<std::size_t>(cinfo.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Whether a colour JPEG holds `want`: the same size; every pixel's luma within 2
// levels of want's (the JFIF conversion); each chroma sample within 2 levels of the
// mean over the pixels it stands for (the edge pixels repeated past the picture, as
// the encoder pads). Quality 100 loses no more than rounding; a shifted, flipped,
// cut or recoloured region misses by far more.
inline ::testing::AssertionResult jpegHolds(const QByteArray& data, const imaging::Raster& want) {
    const DecodedJpeg p = decodeJpeg(data, JCS_YCbCr, false);
    if (p.components != 3) return ::testing::AssertionFailure() << p.components << " components";
    if (p.width != want.width() || p.height != want.height())
        return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height;
    auto luma = [](imaging::TRGBStr c) { return 0.299 * c.R + 0.587 * c.G + 0.114 * c.B; };
    auto cb = [](imaging::TRGBStr c) { return -0.168736 * c.R - 0.331264 * c.G + 0.5 * c.B + 128; };
    auto cr = [](imaging::TRGBStr c) { return 0.5 * c.R - 0.418688 * c.G - 0.081312 * c.B + 128; };
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* ycc = p.at(x, y);
            const double dy = std::abs(ycc[0] - luma(want.pixel(x, y)));
            if (dy > 2)
                return ::testing::AssertionFailure()
                       << "luma off by " << dy << " at (" << x << ", " << y << ")";
            const int bx = x / p.blockWidth * p.blockWidth, by = y / p.blockHeight * p.blockHeight;
            double sumCb = 0, sumCr = 0;
            for (int j = 0; j < p.blockHeight; ++j)
                for (int i = 0; i < p.blockWidth; ++i) {
                    const imaging::TRGBStr c =
                        want.pixel(std::min(bx + i, p.width - 1), std::min(by + j, p.height - 1));
                    sumCb += cb(c);
                    sumCr += cr(c);
                }
            const double n = p.blockWidth * p.blockHeight;
            const double dcb = std::abs(ycc[1] - sumCb / n), dcr = std::abs(ycc[2] - sumCr / n);
            if (dcb > 2 || dcr > 2)
                return ::testing::AssertionFailure() << "chroma off by " << std::max(dcb, dcr)
                                                     << " at (" << x << ", " << y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
