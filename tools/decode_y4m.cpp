// kivo decode --y4m / --alpha: the decoded planes, cropped to the picture size.
#include "decode.h"

#include "encoder/y4m.h"

namespace {

class Y4mOutput : public DecodeOutput {
public:
    explicit Y4mOutput(CLI::App& sub)
    {
        sub.add_option("--y4m", picture_path_, "Write the pictures as Y4M (- for standard output)");
        sub.add_option("--alpha", alpha_path_, "Write the alpha plane as a monochrome Y4M (- for standard output)");
    }

    bool wanted() const override { return !picture_path_.empty() || !alpha_path_.empty(); }
    uint32_t open_flags() const override { return alpha_path_.empty() ? 0u : uint32_t{OPEN_ALPHA}; }

    int start(VideoStream* s, const DecodeContext& context) override
    {
        if (!alpha_path_.empty() && !(s->flags & OPEN_ALPHA)) {
            std::fprintf(stderr, "kivo: %s has no alpha plane\n", context.input.c_str());
            return 1;
        }
        // Sizes are the file's picture size: what the decoder produces, never
        // the display size a scaling mode doubles.
        gray_ = (s->flags & OPEN_GRAY) != 0;
        if (!picture_path_.empty()) {
            picture_ = decode_open_output(picture_path_);
            if (!picture_ ||
                !y4m_write_header(picture_, s->file_width, s->file_height, s->file_rate_num, s->file_rate_den, gray_))
                return 1;
        }
        if (!alpha_path_.empty()) {
            alpha_ = decode_open_output(alpha_path_);
            if (!alpha_ ||
                !y4m_write_header(alpha_, s->file_width, s->file_height, s->file_rate_num, s->file_rate_den, true))
                return 1;
        }
        return 0;
    }

    int frame(VideoStream* s, uint32_t) override
    {
        const uint8_t* y = s->planes[s->current_buffer];
        const size_t luma = static_cast<size_t>(s->luma_pitch) * s->luma_height;
        const size_t chroma = static_cast<size_t>(s->chroma_pitch) * s->chroma_height;
        // The first chroma plane is Cr and the second Cb, unless the revision
        // exchanges their roles.
        const uint8_t* cr = y + luma;
        const uint8_t* cb = y + luma + chroma;
        if (s->flags & OPEN_SWAP_CHROMA)
            std::swap(cr, cb);
        if (picture_ && !y4m_write_frame(picture_, s->file_width, s->file_height, y, s->luma_pitch,
                                         gray_ ? nullptr : cb, gray_ ? nullptr : cr, s->chroma_pitch))
            return write_failed(picture_path_);
        if (alpha_ && !y4m_write_frame(alpha_, s->file_width, s->file_height, s->alpha_planes[s->current_buffer],
                                       s->luma_pitch, nullptr, nullptr, 0))
            return write_failed(alpha_path_);
        return 0;
    }

    int finish(VideoStream*) override
    {
        bool ok = decode_close_output(picture_, picture_path_);
        ok = decode_close_output(alpha_, alpha_path_) && ok;
        picture_ = alpha_ = nullptr;
        return ok ? 0 : 1;
    }

    void abandon() override
    {
        finish(nullptr);
        decode_remove_output(picture_path_);
        decode_remove_output(alpha_path_);
    }

private:
    static int write_failed(const std::string& path)
    {
        std::fprintf(stderr, "kivo: cannot write %s\n", path.c_str());
        return 1;
    }

    std::string picture_path_, alpha_path_;
    std::FILE* picture_ = nullptr;
    std::FILE* alpha_ = nullptr;
    bool gray_ = false;
};

} // namespace

KIVO_DECODE_OUTPUT(y4m, [](CLI::App& sub) { return std::make_unique<Y4mOutput>(sub); });
