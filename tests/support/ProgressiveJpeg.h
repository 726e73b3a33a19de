#pragma once

// Progressive JPEG files with a chosen number of scans, made with libjpeg's own scan scripts, for
// the tests and benchmarks of the decoder's scan cap. The picture is a smooth colour gradient
// (YCbCr, 2 x 2 chroma subsampling, as cameras write), so even a large one is a small file.
//
// The scans: one DC scan of all components, then AC scans of one component each. Up to 63 AC
// scans per component split the coefficients 1 to 63 into bands; beyond that each coefficient
// gets a first scan at reduced precision and refinement scans of one bit each (successive
// approximation), as many as it takes to reach the count.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// after <cstddef> and <cstdio>, which it needs
#include <jpeglib.h>

namespace testsupport {

/// The scan script of a `components`-component progressive file of exactly `scans` scans
/// (at least 1 + components, at most 1 + 11 x 63 x components).
inline std::vector<jpeg_scan_info> progressiveJpegScript(int components, int scans) {
    std::vector<jpeg_scan_info> script;
    jpeg_scan_info dc{};
    dc.comps_in_scan = components;
    for (int c = 0; c < components; ++c) {
        dc.component_index[c] = c;
    }
    script.push_back(dc);
    const int acScans = scans - 1;
    const int units = 63 * components;
    if (acScans <= units) {
        for (int c = 0; c < components; ++c) {
            const int bands = acScans / components + (c < acScans % components ? 1 : 0);
            int start = 1;
            for (int band = 0; band < bands; ++band) {
                const int width = (63 - start + 1) / (bands - band);
                jpeg_scan_info scan{};
                scan.comps_in_scan = 1;
                scan.component_index[0] = c;
                scan.Ss = start;
                scan.Se = start + width - 1;
                script.push_back(scan);
                start += width;
            }
        }
        return script;
    }
    // Every coefficient of every component alone, with `refinements[unit]` extra bit scans.
    std::vector<int> refinements(static_cast<std::size_t>(units), 0);
    for (int extra = 0; extra < acScans - units; ++extra) {
        ++refinements[static_cast<std::size_t>(extra % units)];
    }
    for (int c = 0; c < components; ++c) {
        for (int k = 1; k <= 63; ++k) {
            const int levels = refinements[static_cast<std::size_t>(c * 63 + k - 1)];
            jpeg_scan_info first{};
            first.comps_in_scan = 1;
            first.component_index[0] = c;
            first.Ss = first.Se = k;
            first.Al = levels;
            script.push_back(first);
            for (int bit = levels; bit >= 1; --bit) {
                jpeg_scan_info refine = first;
                refine.Ah = bit;
                refine.Al = bit - 1;
                script.push_back(refine);
            }
        }
    }
    return script;
}

/// A `width` x `height` progressive JPEG of exactly `scans` scans; with `restartInterval`, a
/// restart marker after every that many blocks (MCUs) of each scan.
inline std::string progressiveJpeg(int width, int height, int scans, int quality = 90,
                                   unsigned int restartInterval = 0) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    const auto script = progressiveJpegScript(info.num_components, scans);
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
    info.restart_interval = restartInterval;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(x * 255 / width);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(y * 255 / height);
            row[static_cast<std::size_t>(x) * 3 + 2] = 160;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

} // namespace testsupport
