// kivo decode --y4m / --alpha: the decoded planes, cropped to the picture size.
#include "decode.h"
#include "source.h"

#include "encoder/y4m.h"

namespace {

// Writes up to two Y4M files, the pictures and the alpha plane. Each is opened in start() only
// when its option names a path, so frame() writes to whichever file pointer is set.
class Y4mOutput : public DecodeOutput {
public:
    explicit Y4mOutput(CLI::App& sub)
    {
        sub.add_option("--y4m", picture_path_, "Write the pictures as Y4M (- for standard output)");
        sub.add_option("--alpha", alpha_path_, "Write the alpha plane as a monochrome Y4M (- for standard output)");
    }

    bool wanted() const override { return !picture_path_.empty() || !alpha_path_.empty(); }
    // The alpha planes are asked of the open only for --alpha.
    uint32_t open_flags() const override { return alpha_path_.empty() ? 0u : uint32_t{OPEN_ALPHA}; }
    void output_paths(std::vector<NamedPath>* paths) const override
    {
        paths->push_back({"--y4m", picture_path_});
        paths->push_back({"--alpha", alpha_path_});
    }

    int check(const DecodeContext& context) override
    {
        // Refuses --alpha before anything is written when the file's tables were read and lack
        // FILE_ALPHA; without tables, the open itself reports the problem.
        if (!alpha_path_.empty() && context.source->tables && !(context.source->file_flags & FILE_ALPHA)) {
            std::fprintf(stderr, "kivo: %s has no alpha plane, so --alpha has nothing to write\n",
                         context.input.c_str());
            return 1;
        }
        return 0;
    }

    int start(VideoStream* s, const DecodeContext&) override
    {
        // Sizes are the file's picture size: what the decoder produces, never
        // the display size a scaling mode doubles.
        gray_ = (s->flags & OPEN_GRAY) != 0;
        if (!picture_path_.empty()) {
            picture_ = output_open(picture_path_);
            if (!picture_)
                return 1;
            if (!y4m_write_header(picture_, s->file_width, s->file_height, s->file_rate_num, s->file_rate_den, gray_))
                return output_failed(picture_), 1;
        }
        if (!alpha_path_.empty()) {
            alpha_ = output_open(alpha_path_);
            if (!alpha_)
                return 1;
            // The alpha file's header is always monochrome, whatever the picture's colour.
            if (!y4m_write_header(alpha_, s->file_width, s->file_height, s->file_rate_num, s->file_rate_den, true))
                return output_failed(alpha_), 1;
        }
        return 0;
    }

    int frame(VideoStream* s, uint32_t) override
    {
        // current_buffer picks the planes of the frame just decoded. The alpha plane is read with
        // the luma pitch, and the chroma planes come from stream_chroma_planes.
        const uint8_t* y = s->planes[s->current_buffer];
        const uint8_t *cb, *cr;
        stream_chroma_planes(s, &cb, &cr);
        // When a write fails, output_failed is called with the failing file and the frame returns
        // 1.
        if (picture_ && !y4m_write_frame(picture_, s->file_width, s->file_height, y, s->luma_pitch,
                                         gray_ ? nullptr : cb, gray_ ? nullptr : cr, s->chroma_pitch))
            return output_failed(picture_), 1;
        if (alpha_ && !y4m_write_frame(alpha_, s->file_width, s->file_height, s->alpha_planes[s->current_buffer],
                                       s->luma_pitch, nullptr, nullptr, 0))
            return output_failed(alpha_), 1;
        return 0;
    }

private:
    std::string picture_path_, alpha_path_;
    std::FILE* picture_ = nullptr;
    std::FILE* alpha_ = nullptr;
    bool gray_ = false;
};

} // namespace

KIVO_DECODE_OUTPUT(y4m, [](CLI::App& sub) { return std::make_unique<Y4mOutput>(sub); });
