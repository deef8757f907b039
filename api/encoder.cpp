// The encoder half of the public interface: frames and sound are kept as
// they come, and kivo_encoder_finish() hands them to the same encode run
// `kivo encode` uses (encoder/encode.h) as a source whose frame count is
// known, so the two give the same bytes for the same settings.
#include "kivo/kivo.h"

#include "encoder/encode.h"
#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Everything given to the encoder stays in memory until kivo_encoder_finish(), which is the only
// place bytes are written. A non-empty path sends the output to a file; otherwise it goes to the
// copied writer.
struct KivoEncoder {
    EncodeSettings settings;
    std::vector<EncodeTrack> tracks;
    // When alpha is on, frames[i] and alpha[i] belong to the same picture. Each alpha frame uses
    // only its y plane, and when alpha is off the alpha vector stays empty.
    std::vector<Y4mFrame> frames; // pictures; alpha in the alpha frames
    std::vector<Y4mFrame> alpha;
    std::string path;             // kivo_encoder_open's file
    KivoWriter writer{};          // or the caller's writer
    // Each track takes this value when it is added, so a track's quality is fixed at
    // kivo_encoder_add_audio_track() time.
    uint32_t audio_quality = 70;
    // Points into the caller's buffer and is not owned by the encoder. fail() writes into it, and
    // snprintf cuts long texts to error_text_size - 1 characters.
    char* error_text = nullptr;
    size_t error_text_size = 0;
};

namespace {

// Returns status unchanged, so a caller can write `return fail(...)` in one step. A null encoder
// or an absent buffer only skips the text.
int fail(KivoEncoder* e, int status, const std::string& text)
{
    if (e && e->error_text && e->error_text_size > 0)
        std::snprintf(e->error_text, e->error_text_size, "%s", text.c_str());
    return status;
}

int fail_options(const KivoEncoderOptions* o, int status, const char* text)
{
    if (o && o->error_text && o->error_text_size > 0)
        std::snprintf(o->error_text, o->error_text_size, "%s", text);
    return status;
}

// On success the new encoder goes to *made, and *out is still null. The public open sets the path
// or writer first and only then stores the encoder in *out.
int open_encoder(const KivoEncoderOptions* o, KivoEncoder** out, KivoEncoder** made)
{
    if (!o || !out)
        return fail_options(o, KIVO_ERROR_ARGUMENT, "A required argument is null.");
    *out = nullptr;
    if (o->width == 0 || o->height == 0 || o->width > Y4M_MAX_SIDE || o->height > Y4M_MAX_SIDE)
        return fail_options(o, KIVO_ERROR_ARGUMENT, "The picture size is out of range (1 to 4096).");
    // A rate of 30/0 is refused. A rate of 0/0 leaves the rate in the settings as EncodeSettings
    // sets it.
    if ((o->rate_num == 0) != (o->rate_den == 0))
        return fail_options(o, KIVO_ERROR_ARGUMENT, "Give both parts of the frame rate, or neither.");
    // Each nonzero target adds 1 to the sum. For example, quality 80 with bitrate 1000 gives 2,
    // which is refused.
    if ((o->quality != 0) + (o->bitrate != 0) + (o->file_size != 0) > 1 || o->quality > 100 ||
        o->audio_quality > 100 || (o->flags & ~KIVO_ENCODER_ALPHA) || o->threads > 64)
        return fail_options(o, KIVO_ERROR_ARGUMENT, "Give at most one of quality, bit rate and file size.");
    KivoEncoder* e = new (std::nothrow) KivoEncoder;
    if (!e)
        return fail_options(o, KIVO_ERROR_MEMORY, "Out of memory.");
    EncodeSettings& s = e->settings;
    s.video.width = o->width;
    s.video.height = o->height;
    // A quality of 0 means no quality was given, and the encode's default is used.
    s.video.quality = o->quality ? static_cast<int>(o->quality) : ENCODE_DEFAULT_QUALITY;
    s.video.alpha = (o->flags & KIVO_ENCODER_ALPHA) != 0;
    s.video.threads = static_cast<int>(o->threads);
    if (o->rate_num) {
        s.rate_num = o->rate_num;
        s.rate_den = o->rate_den;
    }
    s.bitrate = static_cast<double>(o->bitrate);
    s.file_size = static_cast<double>(o->file_size);
    s.peak = static_cast<double>(o->peak_rate);
    s.keyint = o->keyint;
    s.best_effort = o->best_effort != 0;
    s.peak_option = "peak_rate";
    e->error_text = o->error_text;
    e->error_text_size = o->error_text_size;
    e->audio_quality = o->audio_quality ? o->audio_quality : 70;
    *made = e;
    return KIVO_OK;
}

// The decoder's conversion is studio-range: RGB = M (Y - 16, Cb - 128,
// Cr - 128) with these weights (display/yuv_tables.cpp); its inverse takes
// pictures back to what decodes to them.
struct RgbToYuv {
    // The inverse of the decoder's matrix a, with rows Y, Cb and Cr and columns R, G and B.
    // Callers add the 16 and 128 offsets themselves.
    double m[3][3];
    RgbToYuv()
    {
        const double k = 38154.0 / 32768, cr_r = 52299.0 / 32768, cr_g = 26639.0 / 32768, cb_g = 12837.0 / 32768,
                     cb_b = 66101.0 / 32768;
        const double a[3][3] = {{k, 0, cr_r}, {k, -cb_g, -cr_g}, {k, cb_b, 0}}; // rows R, G, B
        // Cofactor expansion along the first row.
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                // Indices are taken cyclically, so each term already has its cofactor sign.
                // m[r][c] is the cofactor of a[c][r] divided by det, which is the adjugate
                // transposed over the determinant, so m = a⁻¹.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                m[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
            }
    }
    // Rounds to the nearest whole number, then clamps to a byte. For example, -3.2 gives 0, and
    // 255.6 rounds to 256 and clamps to 255.
    static uint8_t clamp(double v)
    {
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
};

// Built once at static initialisation and only read after that.
const RgbToYuv g_rgb_to_yuv;

} // namespace

extern "C" {

// No file is touched here. The path is used only by kivo_encoder_finish().
int kivo_encoder_open(const char* path, const KivoEncoderOptions* options, KivoEncoder** encoder)
{
    if (!path)
        return fail_options(options, KIVO_ERROR_ARGUMENT, "A required argument is null.");
    KivoEncoder* e = nullptr;
    const int status = open_encoder(options, encoder, &e);
    if (status != KIVO_OK)
        return status;
    // Set before *encoder is published. Being non-empty is what makes finish write a file instead
    // of calling the writer.
    e->path = path;
    *encoder = e;
    return KIVO_OK;
}

// The writer struct is copied, so the caller's struct may go out of scope. Its close callback runs
// in kivo_encoder_abort().
int kivo_encoder_open_writer(const KivoWriter* writer, const KivoEncoderOptions* options, KivoEncoder** encoder)
{
    if (!writer || !writer->write)
        return fail_options(options, KIVO_ERROR_ARGUMENT, "A required argument is null.");
    KivoEncoder* e = nullptr;
    const int status = open_encoder(options, encoder, &e);
    if (status != KIVO_OK)
        return status;
    e->writer = *writer;
    *encoder = e;
    return KIVO_OK;
}

int kivo_encoder_add_audio_track(KivoEncoder* e, uint32_t rate, uint32_t channels, uint32_t* track)
{
    if (!e || !track)
        return KIVO_ERROR_ARGUMENT;
    // Audio is encoded alongside the frames, so the track list is fixed once the first frame is
    // in.
    if (!e->frames.empty())
        return fail(e, KIVO_ERROR_STATE, "Tracks are added before the first frame.");
    if (rate == 0 || rate > 65535 || (channels != 1 && channels != 2) || e->tracks.size() >= 8)
        return fail(e, KIVO_ERROR_ARGUMENT, "A track has 1 or 2 channels at 1-65535 samples a second (at most 8).");
    EncodeTrack t;
    // Ids are 0, 1, 2 … in order of adding, equal to the track's index. kivo_encoder_write_audio()
    // relies on this to index tracks.
    t.id = static_cast<uint32_t>(e->tracks.size());
    t.settings.rate = rate;
    t.settings.channels = channels;
    t.settings.quality = e->audio_quality;
    *track = t.id;
    e->tracks.push_back(std::move(t));
    return KIVO_OK;
}

int kivo_encoder_write_frame(KivoEncoder* e, const KivoPlanes* p)
{
    if (!e || !p || !p->y || !p->u || !p->v || (e->settings.video.alpha && !p->alpha))
        return KIVO_ERROR_ARGUMENT;
    // Chroma planes are half size, rounded up. For example, a 5×3 picture has 3×2 chroma planes.
    const uint32_t w = e->settings.video.width, h = e->settings.video.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // A pitch may exceed the row for padding but may not be shorter. Any negative pitch is refused
    // here, because it is below the width.
    if (p->width != w || p->height != h || p->y_pitch < static_cast<int32_t>(w) ||
        p->uv_pitch < static_cast<int32_t>(cw) || (e->settings.video.alpha && p->alpha_pitch < static_cast<int32_t>(w)))
        return fail(e, KIVO_ERROR_ARGUMENT, "The planes' size differs from the encoder's.");
    // Copies height rows of width bytes each and drops the pitch padding, so the stored planes are
    // tightly packed.
    auto pack = [](const uint8_t* src, int32_t pitch, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
        out->resize(size_t{width} * height);
        for (uint32_t y = 0; y < height; y++)
            std::memcpy(out->data() + size_t{y} * width, src + static_cast<ptrdiff_t>(y) * pitch, width);
    };
    // The vector allocations throw std::bad_alloc, which is turned into KIVO_ERROR_MEMORY.
    try {
        Y4mFrame f;
        pack(p->y, p->y_pitch, w, h, &f.y);
        pack(p->u, p->uv_pitch, cw, ch, &f.cb);
        pack(p->v, p->uv_pitch, cw, ch, &f.cr);
        if (e->settings.video.alpha) {
            Y4mFrame a;
            pack(p->alpha, p->alpha_pitch, w, h, &a.y);
            // Pushed before its picture so the indices match. finish reads alpha[next] for
            // frames[next].
            e->alpha.push_back(std::move(a));
        }
        e->frames.push_back(std::move(f));
    } catch (const std::bad_alloc&) {
        return fail(e, KIVO_ERROR_MEMORY, "Out of memory.");
    }
    return KIVO_OK;
}

int kivo_encoder_write_rgb(KivoEncoder* e, const void* pixels, int32_t pitch, int format)
{
    if (!e || !pixels)
        return KIVO_ERROR_ARGUMENT;
    // r and b are the byte offsets of red and blue within a pixel. Green is always at offset 1,
    // and alpha at offset 3 when it exists.
    int bpp = 0, r = 0, b = 2;
    switch (format) {
    case KIVO_FORMAT_RGB24: bpp = 3; break;
    case KIVO_FORMAT_BGR24: bpp = 3, r = 2, b = 0; break;
    case KIVO_FORMAT_RGBX: case KIVO_FORMAT_RGBA: bpp = 4; break;
    case KIVO_FORMAT_BGRX: case KIVO_FORMAT_BGRA: bpp = 4, r = 2, b = 0; break;
    default:
        // A format the library knows (nonzero bytes per pixel) but the encoder does not take is
        // reported as unsupported. An unknown number is an argument error.
        return fail(e, kivo_format_bytes_per_pixel(format) ? KIVO_ERROR_UNSUPPORTED : KIVO_ERROR_ARGUMENT,
                    "The encoder takes RGB24, BGR24, RGBX, BGRX, RGBA or BGRA pixels.");
    }
    const bool alpha = e->settings.video.alpha;
    if (alpha && format != KIVO_FORMAT_RGBA && format != KIVO_FORMAT_BGRA)
        return fail(e, KIVO_ERROR_ARGUMENT, "An encoder with alpha takes RGBA or BGRA pixels.");
    const uint32_t w = e->settings.video.width, h = e->settings.video.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // pixels always points at the top row. A negative pitch steps to lower addresses row by row,
    // so only its size is checked against a row.
    if ((pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) < int64_t{w} * bpp)
        return fail(e, KIVO_ERROR_ARGUMENT, "The pitch is shorter than a row.");
    std::vector<uint8_t> y(size_t{w} * h), u(size_t{cw} * ch), v(size_t{cw} * ch), a(alpha ? size_t{w} * h : 0);
    const uint8_t* top = static_cast<const uint8_t*>(pixels);
    auto px = [&](uint32_t x, uint32_t row) { return top + static_cast<ptrdiff_t>(row) * pitch + size_t{x} * bpp; };
    const auto& m = g_rgb_to_yuv.m;
    for (uint32_t row = 0; row < h; row++)
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* q = px(x, row);
            // Luma comes from every pixel. The 16 restores the studio-range offset that the
            // decoder subtracts.
            y[size_t{row} * w + x] = RgbToYuv::clamp(16 + m[0][0] * q[r] + m[0][1] * q[1] + m[0][2] * q[b]);
            if (alpha)
                a[size_t{row} * w + x] = q[3];
        }
    // Each chroma sample averages its 2×2 block, cut at the edges. With w = 5, the last column (x
    // = 2) covers only pixel column 4, so n is 2, or 1 in a bottom row when h is odd.
    for (uint32_t row = 0; row < ch; row++)
        for (uint32_t x = 0; x < cw; x++) {
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (uint32_t dy = 0; dy < 2 && 2 * row + dy < h; dy++)
                for (uint32_t dx = 0; dx < 2 && 2 * x + dx < w; dx++, n++) {
                    const uint8_t* q = px(2 * x + dx, 2 * row + dy);
                    sum[0] += q[r], sum[1] += q[1], sum[2] += q[b];
                }
            // The RGB is averaged before converting. Because the conversion is linear, this gives
            // the same result as averaging four chroma values, with one rounding.
            const double R = sum[0] / n, G = sum[1] / n, B = sum[2] / n;
            u[size_t{row} * cw + x] = RgbToYuv::clamp(128 + m[1][0] * R + m[1][1] * G + m[1][2] * B);
            v[size_t{row} * cw + x] = RgbToYuv::clamp(128 + m[2][0] * R + m[2][1] * G + m[2][2] * B);
        }
    KivoPlanes planes{};
    planes.y = y.data(), planes.u = u.data(), planes.v = v.data(), planes.alpha = alpha ? a.data() : nullptr;
    planes.y_pitch = static_cast<int32_t>(w), planes.uv_pitch = static_cast<int32_t>(cw);
    planes.alpha_pitch = alpha ? static_cast<int32_t>(w) : 0;
    planes.width = w, planes.height = h;
    // Goes through kivo_encoder_write_frame(), which repeats the size checks and copies the
    // planes. The local vectors are freed on return.
    return kivo_encoder_write_frame(e, &planes);
}

// frames counts sample frames. Samples are interleaved, so frames × channels int16 values are
// appended. A null pointer is accepted only with zero frames.
int kivo_encoder_write_audio(KivoEncoder* e, uint32_t track, const int16_t* samples, int64_t frames)
{
    if (!e || (!samples && frames) || frames < 0 || track >= e->tracks.size())
        return KIVO_ERROR_ARGUMENT;
    EncodeTrack& t = e->tracks[track];
    try {
        t.samples.insert(t.samples.end(), samples, samples + frames * t.settings.channels);
    } catch (const std::bad_alloc&) {
        return fail(e, KIVO_ERROR_MEMORY, "Out of memory.");
    }
    return KIVO_OK;
}

// The encoder is always freed before returning, whether the call succeeds or fails. e must not be
// used after this call.
int kivo_encoder_finish(KivoEncoder* e)
{
    if (!e)
        return KIVO_ERROR_ARGUMENT;
    int status = KIVO_OK;
    if (e->frames.empty()) {
        status = fail(e, KIVO_ERROR_STATE, "No frames were written.");
    } else {
        EncodeSource source;
        // The frame count is known before the run starts, since every frame is already held.
        source.count = static_cast<uint32_t>(e->frames.size());
        size_t next = 0;
        // Hands out a copy of each stored frame in order, plus its alpha frame when alpha is on.
        // It returns 0 once all frames have been given.
        source.next = [e, &next](Y4mFrame* picture, Y4mFrame* alpha, std::string*) {
            if (next >= e->frames.size())
                return 0;
            *picture = e->frames[next];
            if (e->settings.video.alpha)
                *alpha = e->alpha[next];
            next++;
            return 1;
        };
        // Lets the run start the frames over from the first one. Because the frames stay in
        // memory, each pass sees the same pictures.
        source.rewind = [&next] { return next = 0, true; };
        EncodeResult result;
        // A result of 3 is reported as KIVO_ERROR_UNSUPPORTED; any other nonzero result as
        // KIVO_ERROR_ARGUMENT.
        const int run = encode_run(e->settings, e->tracks, source, {}, &result);
        if (run != 0) {
            // The run's texts are lines of the tool's; here they are sentences.
            std::string text = result.error;
            // For example, the run's "bad size" becomes "Bad size." for the caller.
            if (!text.empty())
                text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            status = fail(e, run == 3 ? KIVO_ERROR_UNSUPPORTED : KIVO_ERROR_ARGUMENT, text + ".");
        } else if (!e->path.empty()) {
            // Written under a temporary name beside the file, which takes
            // its name only when every byte is down.
            const std::string temp = e->path + ".kivo-part";
            PlatFile f = plat_file_create(temp.c_str());
            bool ok = f != PLAT_NO_FILE &&
                      plat_file_write(f, result.file.data(), result.file.size()) == 1;
            // Closed even when the write failed, so the temporary file can be removed.
            if (f != PLAT_NO_FILE)
                plat_file_close(f);
            ok = ok && plat_file_rename(temp.c_str(), e->path.c_str());
            if (!ok) {
                // On any failure the partial file is removed. Because only the rename touches
                // e->path, a file already there is left as it was.
                plat_file_remove(temp.c_str());
                status = fail(e, KIVO_ERROR_IO, "Error writing " + e->path + ".");
            }
        } else if (e->writer.write(e->writer.user, result.file.data(), result.file.size()) != 0) {
            // The caller's writer reports failure with any nonzero return. The whole file goes out
            // in one call.
            status = fail(e, KIVO_ERROR_IO, "Error writing the file.");
        }
    }
    // Frees the encoder and runs the writer's close. For a path-opened encoder the writer is
    // zeroed, so nothing is called.
    kivo_encoder_abort(e);
    return status;
}

// Discards every buffered frame and sample without writing anything. The writer's close, if set,
// runs before the encoder is deleted.
void kivo_encoder_abort(KivoEncoder* e)
{
    if (!e)
        return;
    if (e->writer.close)
        e->writer.close(e->writer.user);
    delete e;
}

} // extern "C"
