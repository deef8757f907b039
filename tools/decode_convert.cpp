// kivo decode --png and --raw: every decoded frame converted by
// copy_to_buffer, the call the player uses to fill its surface, then written
// as PNG pictures or as raw frames of any surface format.
#include "decode.h"
#include "options.h"

#include "base/flags.h"
#include "display/copy.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The frame buffer kept between frames: after the first whole copy only the
// blocks that changed are converted, as on screen.
struct Surface {
    uint32_t format = 0;
    int width = 0, height = 0;
    size_t pitch = 0;
    std::vector<uint8_t> bytes;
    bool filled = false;

    void setup(const VideoStream* s, uint32_t surface_format)
    {
        format = surface_format;
        width = int(s->width);
        height = int(s->height);
        pitch = size_t(width) * size_t(copy_bytes_per_pixel(format));
        size_t size = pitch * size_t(height);
        if (format == SURFACE_YV12) // then V and U, each half width and half height
            size += 2 * (pitch / 2) * size_t(height / 2);
        bytes.assign(size, 0);
        filled = false;
    }

    void convert(VideoStream* s, uint32_t extra)
    {
        // Late copies may not be skipped here: every frame is written.
        uint32_t flags = format | extra | COPY_NO_SKIP | (filled ? 0 : COPY_FULL);
        copy_to_buffer(s, bytes.data(), ptrdiff_t(pitch), height, 0, 0, 0, 0, width, height, flags);
        filled = true;
    }
};

// Writes one picture into an output the caller opened; false after a
// failed write (the caller reports it).
bool write_png(std::FILE* f, const Surface& surface, bool rgba)
{
    // Errors end the picture quietly: the caller gives the one message.
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                     rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < surface.height; y++)
            png_write_row(png, surface.bytes.data() + size_t(y) * surface.pitch);
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return ok && !std::ferror(f);
}

class PngOutput : public DecodeOutput {
public:
    explicit PngOutput(CLI::App& sub)
    {
        auto* png = sub.add_option("--png", dir_, "Write each frame as DIR/frame-NNNNNN.png (RGB)");
        sub.add_flag("--alpha-png", alpha_, "With --png: RGBA pictures when the file has an alpha plane")->needs(png);
    }

    bool wanted() const override { return !dir_.empty(); }
    uint32_t open_flags() const override { return alpha_ ? uint32_t(OPEN_ALPHA) : 0u; }
    void output_paths(std::vector<NamedPath>* paths) const override { paths->push_back({"--png", dir_}); }

    int start(VideoStream* s, const DecodeContext&) override
    {
        if (dir_ == "-") {
            std::fprintf(stderr, "kivo: --png needs a folder name; pictures cannot go to standard output\n");
            return 1;
        }
        folder_ = output_dir_open(dir_);
        if (folder_ < 0)
            return 1;
        rgba_ = alpha_ && s->alpha_planes[0];
        // Bytes R, G, B (and A): the RGB-order surfaces.
        surface_.setup(s, rgba_ ? SURFACE_32RA : SURFACE_24R);
        return 0;
    }

    int frame(VideoStream* s, uint32_t n) override
    {
        surface_.convert(s, 0);
        std::FILE* f = output_dir_file(folder_, n);
        if (!f)
            return 1;
        if (!write_png(f, surface_, rgba_)) {
            output_failed(f);
            output_dir_file_close(f);
            return 1;
        }
        return output_dir_file_close(f) ? 0 : 1;
    }

private:
    std::string dir_;
    int folder_ = -1;
    bool alpha_ = false;
    bool rgba_ = false;
    Surface surface_;
};

class RawOutput : public DecodeOutput {
public:
    explicit RawOutput(CLI::App& sub)
    {
        auto* raw = sub.add_option("--raw", path_,
                                   "Write each frame converted to --format, packed rows ('-' for standard output)");
        add_named_option(sub, "--format", surface_format_names(), &format_, "Pixel format of --raw")->needs(raw);
        add_named_option(sub, "--mode", scale_mode_names(), &mode_, "Display scaling of --raw (default: file)")
            ->needs(raw);
    }

    bool wanted() const override { return !path_.empty(); }
    uint32_t open_flags() const override { return OPEN_ALPHA | uint32_t(mode_) << OPEN_SCALE_SHIFT; }
    void output_paths(std::vector<NamedPath>* paths) const override { paths->push_back({"--raw", path_}); }

    int check(const DecodeContext&) override
    {
        if (format_ == 0) {
            std::string names;
            for (const NamedCode& n : surface_format_names())
                names += (names.empty() ? "" : ", ") + std::string(n.name);
            std::fprintf(stderr, "kivo: --raw needs --format, one of %s\n", names.c_str());
            return 1;
        }
        return 0;
    }

    int start(VideoStream* s, const DecodeContext&) override
    {
        surface_.setup(s, uint32_t(format_));
        file_ = output_open(path_);
        return file_ ? 0 : 1;
    }

    int frame(VideoStream* s, uint32_t) override
    {
        surface_.convert(s, 0);
        if (std::fwrite(surface_.bytes.data(), 1, surface_.bytes.size(), file_) != surface_.bytes.size())
            return output_failed(file_), 1;
        return 0;
    }

private:
    std::string path_;
    int format_ = 0;
    int mode_ = 0;
    std::FILE* file_ = nullptr;
    Surface surface_;
};

} // namespace

KIVO_DECODE_OUTPUT(png, [](CLI::App& sub) { return std::make_unique<PngOutput>(sub); });
KIVO_DECODE_OUTPUT(raw, [](CLI::App& sub) { return std::make_unique<RawOutput>(sub); });
