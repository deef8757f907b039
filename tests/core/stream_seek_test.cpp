// Seeking must leave exactly what decoding every frame from the start leaves:
// the same picture, and the sound continuing from the frame's time with the
// same samples. A file cut short plays its whole frames, then says so.
#include "clips.h"
#include "core/stream.h"
#include "fixtures.h"
#include "sound/pull.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

void drain(SoundTrack* t, std::vector<uint8_t>* out)
{
    std::vector<uint8_t> bytes(t->buffered);
    bytes.resize(snd_pull(t, bytes.data(), static_cast<uint32_t>(bytes.size())));
    out->insert(out->end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> picture(const VideoStream* s)
{
    const size_t size = static_cast<size_t>(s->luma_pitch) * s->luma_height * 3 / 2;
    const uint8_t* p = s->planes[s->current_buffer];
    return std::vector<uint8_t>(p, p + size);
}

constexpr uint32_t FRAMES = 75;
constexpr uint32_t KEY_INTERVAL = 16;
constexpr uint32_t TRACKS = 2;
constexpr uint32_t RATES[TRACKS] = {22050, 11025};
constexpr uint32_t CHANNELS[TRACKS] = {2, 1};

VideoStream* open_with_sound(const void* source, uint32_t flags)
{
    stream_overrides()->track_count = TRACKS;
    stream_overrides()->track_ids[0] = 1;
    stream_overrides()->track_ids[1] = 2;
    stream_overrides()->sound_open = pull_open;
    return stream_open(source, flags | OPEN_TRACKS);
}

// The clip decoded from frame 1 to the end: every picture, each track's whole
// PCM and how much of it the rings had received after each frame.
struct Reference {
    EncodedClip clip;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> pcm[TRACKS];
    std::vector<size_t> pcm_end[TRACKS]; // [n]: bytes after frame n (1-based), [0] = 0
};

const Reference& reference()
{
    static const Reference* r = [] {
        auto* ref = new Reference;
        ref->clip = encode_clip(80, 48, FRAMES, KEY_INTERVAL, "zoneplate", TRACKS);
        MemoryImage image{ref->clip.file.data(), ref->clip.file.size()};
        VideoStream* s = open_with_sound(&image, OPEN_FROM_MEMORY);
        EXPECT_NE(s, nullptr) << stream_error_text();
        EXPECT_EQ(s->open_track_count, TRACKS);
        for (uint32_t t = 0; t < TRACKS; t++)
            ref->pcm_end[t].push_back(0);
        for (uint32_t n = 1; n <= FRAMES; n++) {
            EXPECT_EQ(stream_do_frame(s), 0);
            ref->pictures.push_back(picture(s));
            for (uint32_t t = 0; t < TRACKS; t++) {
                drain(&s->sound_tracks[t], &ref->pcm[t]);
                ref->pcm_end[t].push_back(ref->pcm[t].size());
            }
            stream_next_frame(s);
        }
        stream_close(s);
        return ref;
    }();
    return *r;
}

size_t frame_position(uint32_t t, uint32_t frame)
{
    return static_cast<size_t>(frame - 1) * RATES[t] / 30 * CHANNELS[t] * 2;
}

struct Source {
    const char* name;
    uint32_t flags;
    int32_t ring_size; // -1: as the file asks
};

class SeekTest : public testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        const Reference& ref = reference();
        file_ = std::make_unique<TempFile>(ref.clip.file);
        image_ = MemoryImage{ref.clip.file.data(), ref.clip.file.size()};
        const Source& source = GetParam();
        if (source.ring_size > 0)
            stream_overrides()->io_buffer_size = source.ring_size;
        const void* from = source.flags & OPEN_FROM_MEMORY ? static_cast<const void*>(&image_)
                                                           : static_cast<const void*>(file_->path().c_str());
        s_ = open_with_sound(from, source.flags | (source.ring_size > 0 ? uint32_t{OPEN_IO_SIZE} : 0u));
        ASSERT_NE(s_, nullptr) << stream_error_text();
        ASSERT_EQ(s_->open_track_count, TRACKS);
    }
    void TearDown() override { stream_close(s_); }

    // After a seek to frame n: its picture, and in each ring the sound from
    // frame n's time to the end of what frame n's packet carries. Then the
    // next frames go on as sequential decoding.
    void expect_frame(uint32_t n, uint32_t following)
    {
        const Reference& ref = reference();
        ASSERT_EQ(s_->current_frame, static_cast<int32_t>(n));
        EXPECT_EQ(picture(s_), ref.pictures[n - 1]) << "frame " << n;
        for (uint32_t t = 0; t < TRACKS; t++) {
            std::vector<uint8_t> got;
            drain(&s_->sound_tracks[t], &got);
            const size_t from = std::min(frame_position(t, n), ref.pcm_end[t][n]);
            std::vector<uint8_t> want(ref.pcm[t].begin() + from, ref.pcm[t].begin() + ref.pcm_end[t][n]);
            EXPECT_EQ(got, want) << "track " << t << " after a seek to frame " << n;
        }
        EXPECT_EQ(stream_do_frame(s_), 0); // already decoded: nothing changes
        EXPECT_EQ(picture(s_), ref.pictures[n - 1]);
        for (uint32_t k = n + 1; k <= std::min(FRAMES, n + following); k++) {
            stream_next_frame(s_);
            ASSERT_EQ(stream_do_frame(s_), 0);
            EXPECT_EQ(picture(s_), ref.pictures[k - 1]) << "frame " << k << " after a seek to " << n;
            for (uint32_t t = 0; t < TRACKS; t++) {
                std::vector<uint8_t> got;
                drain(&s_->sound_tracks[t], &got);
                std::vector<uint8_t> want(ref.pcm[t].begin() + ref.pcm_end[t][k - 1],
                                          ref.pcm[t].begin() + ref.pcm_end[t][k]);
                EXPECT_EQ(got, want) << "track " << t << " frame " << k << " after a seek to " << n;
            }
        }
    }

    std::unique_ptr<TempFile> file_;
    MemoryImage image_{};
    VideoStream* s_ = nullptr;
};

TEST_P(SeekTest, RandomFramesForwardAndBackMatchSequentialDecoding)
{
    std::vector<uint32_t> targets = {FRAMES, 1, 2, KEY_INTERVAL + 1, KEY_INTERVAL, 40, 41, 45, 30, FRAMES - 1};
    std::mt19937 rng(21);
    for (int i = 0; i < 12; i++)
        targets.push_back(1 + rng() % FRAMES);
    for (uint32_t n : targets) {
        SCOPED_TRACE(n);
        ASSERT_EQ(stream_seek(s_, n, 0), 0);
        expect_frame(n, 2);
    }
}

TEST_P(SeekTest, KeyFrameSeekStopsAtTheKeyFrameAtOrBefore)
{
    for (uint32_t n : {50u, 3u, 33u, 1u, FRAMES}) {
        const uint32_t key = (n - 1) / KEY_INTERVAL * KEY_INTERVAL + 1;
        EXPECT_EQ(stream_key_frame_at(s_, n), key);
        ASSERT_EQ(stream_seek(s_, n, SEEK_KEY_FRAME), 0);
        expect_frame(key, 1);
    }
}

TEST_P(SeekTest, FramesOutsideTheFileAreClampedAndEveryBlockIsMarkedChanged)
{
    ASSERT_EQ(stream_seek(s_, 0, 0), 0);
    EXPECT_EQ(s_->current_frame, 1);
    ASSERT_EQ(stream_seek(s_, 100000, 0), 0);
    EXPECT_EQ(s_->current_frame, static_cast<int32_t>(FRAMES));
    for (uint32_t b = 0; b < s_->block_count; b++)
        ASSERT_NE(s_->dirty_map[b], 0) << b;
    EXPECT_EQ(stream_get_rects(s_, 0), 1);
    EXPECT_EQ(s_->rects[0].width, 80);
    EXPECT_EQ(s_->rects[0].height, 48);
}

INSTANTIATE_TEST_SUITE_P(Sources, SeekTest,
                         testing::Values(Source{"File", 0, -1}, Source{"FileSmallRing", OPEN_NO_THREAD, 16384},
                                         Source{"Memory", OPEN_FROM_MEMORY, -1}),
                         [](const testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

// A file cut inside frame 15: with the default open flags (a filled ring and
// the input worker), from memory and preloaded, frames 1-14 decode as in the
// whole file, then the frame step reports that the file ends early, and a
// seek back plays the whole part again.
struct CutCase {
    const char* name;
    uint32_t flags;
};

class CutShort : public testing::TestWithParam<CutCase> {};

TEST_P(CutShort, WholeFramesThenAnEndsEarlyStatusThenSeekBack)
{
    const Reference& ref = reference();
    MemoryImage whole{ref.clip.file.data(), ref.clip.file.size()};
    VideoStream* probe = stream_open(&whole, OPEN_FROM_MEMORY);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->complete_frames, probe->frame_count);
    const uint32_t cut = stream_frame_offset(probe, 14) + 20;
    stream_close(probe);
    std::vector<uint8_t> bytes(ref.clip.file.begin(), ref.clip.file.begin() + cut);
    TempFile file(bytes);
    MemoryImage image{bytes.data(), bytes.size()};
    const uint32_t flags = GetParam().flags;
    VideoStream* s = stream_open(flags & OPEN_FROM_MEMORY ? static_cast<const void*>(&image)
                                                          : static_cast<const void*>(file.path().c_str()),
                                 flags);
    ASSERT_NE(s, nullptr) << stream_error_text();
    // Known at the open, from the file's size: what seeks and the player's
    // duration keep to.
    EXPECT_EQ(s->complete_frames, 14u);
    uint32_t decoded = 0;
    for (uint32_t n = 1; n <= FRAMES && stream_do_frame(s) == 0; n++) {
        EXPECT_EQ(picture(s), ref.pictures[n - 1]) << n;
        decoded++;
        stream_next_frame(s);
    }
    EXPECT_EQ(decoded, 14u);
    EXPECT_EQ(s->read_error, 1u);
    EXPECT_EQ(stream_do_frame(s), 1);
    EXPECT_EQ(stream_seek(s, 20, 0), 1);
    ASSERT_EQ(stream_seek(s, 5, 0), 0);
    EXPECT_EQ(picture(s), ref.pictures[4]);
    stream_next_frame(s);
    EXPECT_EQ(stream_do_frame(s), 0);
    EXPECT_EQ(picture(s), ref.pictures[5]);
    stream_close(s);
}

INSTANTIATE_TEST_SUITE_P(Sources, CutShort,
                         testing::Values(CutCase{"DefaultFlags", 0}, CutCase{"NoThread", OPEN_NO_THREAD},
                                         CutCase{"Memory", OPEN_FROM_MEMORY}, CutCase{"Preload", OPEN_PRELOAD}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

} // namespace
