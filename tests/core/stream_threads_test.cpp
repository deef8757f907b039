// Streams played on several threads while the shared input worker fills
// their rings: every packet and every decoded frame must equal what a
// single-threaded decode of the same file gives.
#include "clips.h"
#include "core/jobs.h"
#include "core/stream.h"
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/sound_test.h"
#include "sound/capture.h"
#include "sound/dsound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Fixture {
    std::string path;
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
    std::vector<uint64_t> reference; // hash of each decoded frame, frame 1 first
};

uint64_t frame_hash(const VideoStream* s)
{
    const size_t size = static_cast<size_t>(s->luma_pitch) * s->luma_height +
                        2 * static_cast<size_t>(s->chroma_pitch) * s->chroma_height;
    const uint8_t* p = s->planes[s->current_buffer];
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Writes the file and decodes it alone, from memory, for the reference.
Fixture finish_fixture(std::vector<uint8_t> bytes, uint32_t frames, const std::string& name)
{
    Fixture f;
    f.bytes = std::move(bytes);
    EXPECT_FALSE(f.bytes.empty());
    f.frames = frames;
    f.path = testing::TempDir() + "kivo_threads_" + name + ".kivo";
    PlatFile out = plat_file_create(f.path.c_str());
    EXPECT_NE(out, PLAT_NO_FILE);
    EXPECT_EQ(plat_file_write(out, f.bytes.data(), f.bytes.size()), 1);
    plat_file_close(out);

    MemoryImage image{f.bytes.data(), f.bytes.size()};
    VideoStream* s = stream_open(&image, OPEN_FROM_MEMORY);
    EXPECT_NE(s, nullptr) << stream_error_text();
    if (!s)
        return f;
    for (uint32_t i = 0; i < f.frames; i++) {
        stream_do_frame(s);
        f.reference.push_back(frame_hash(s));
        stream_next_frame(s);
    }
    stream_close(s);
    return f;
}

// A video whose frames carry random video parts of very different sizes, so
// packets straddle chunk and ring boundaries in every possible way. The
// decoder turns any bytes into some picture; the same bytes always into the
// same one. With sound, the file also carries a 22050 Hz stereo tone as
// track id 3.
Fixture make_random_video(uint32_t seed, uint32_t frames, uint32_t width, uint32_t height, bool sound = false)
{
    std::mt19937 rng(seed);
    ContainerInfo info;
    info.width = width;
    info.height = height;
    std::vector<ContainerFrame> list(frames);
    if (sound) {
        AudioEncoderSettings tone;
        tone.channels = 2;
        info.tracks.push_back({audio_track_buffer_size(tone, info.rate_num, info.rate_den), audio_track_flags(tone), 3});
        const std::vector<int16_t> pcm = audio_tone(tone.rate, 2, tone.rate * frames / info.rate_num, 440, 8000);
        const std::vector<ContainerAudio> parts = audio_encode_frames(tone, pcm, frames, info.rate_num, info.rate_den);
        for (uint32_t i = 0; i < frames; i++)
            list[i].audio.push_back(parts[i]);
    }
    for (uint32_t i = 0; i < frames; i++) {
        list[i].key = i % 16 == 0;
        list[i].video.resize(200 + rng() % 12000);
        for (uint8_t& b : list[i].video)
            b = static_cast<uint8_t>(rng());
    }
    std::string error;
    std::vector<uint8_t> bytes = container_build(info, list, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return finish_fixture(std::move(bytes), static_cast<uint32_t>(list.size()), std::to_string(seed));
}

// A real encoded clip of a hard-to-compress moving picture: key and inter
// frames as the player meets them.
Fixture make_encoded_video(uint32_t frames, uint32_t width, uint32_t height)
{
    EncodedClip clip = encode_clip(width, height, frames, 20, "zoneplate");
    return finish_fixture(clip.file, frames, "encoded");
}

// Opens the fixture's track 3 on a sound driver, with the sound worker.
VideoStream* open_with_sound(const Fixture& f, SndDriverEntry entry, void* argument)
{
    snd_reset_driver();
    EXPECT_TRUE(snd_select_driver(entry, argument));
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = 3;
    VideoStream* s = stream_open(f.path.c_str(), OPEN_TRACKS);
    EXPECT_NE(s, nullptr) << stream_error_text();
    if (s) {
        EXPECT_EQ(s->open_track_count, 1u);
        EXPECT_NE(stream_sound_worker(), nullptr);
    }
    return s;
}

// What one player thread saw.
struct Outcome {
    uint32_t frames = 0;
    uint32_t bad_packets = 0;
    uint32_t bad_frames = 0;
    uint32_t read_errors = 0;
};

void play_once(VideoStream* s, const Fixture* f, Outcome* out)
{
    for (uint32_t i = 0; i < f->frames; i++) {
        const uint32_t begin = stream_frame_offset(s, i);
        const uint32_t size = stream_frame_offset(s, i + 1) - begin;
        if (static_cast<uint32_t>(s->current_frame) != i + 1 || s->packet_size != size ||
            std::memcmp(s->packet, f->bytes.data() + begin, size) != 0)
            out->bad_packets++;
        if (stream_do_frame(s) != 0)
            out->read_errors++;
        if (frame_hash(s) != f->reference[i])
            out->bad_frames++;
        out->frames++;
        if (i + 1 < f->frames)
            stream_next_frame(s);
    }
}

// The opens vary what the worker has to do: small rings that wrap all the
// time, rings that start empty, and a stream that never uses the worker.
VideoStream* open_variant(const Fixture& f, uint32_t variant)
{
    static const uint32_t flags[] = {0, OPEN_NO_FILL, 0, OPEN_NO_THREAD};
    const uint32_t chosen = OPEN_IO_SIZE | flags[variant % 4];
    stream_overrides()->io_buffer_size = static_cast<int32_t>(FIN_CHUNK * (2 + variant % 3));
    VideoStream* s = stream_open(f.path.c_str(), chosen);
    EXPECT_NE(s, nullptr) << stream_error_text();
    if (s) {
        EXPECT_EQ(s->flags & OPEN_PRELOAD, 0u) << "the test wants the ring, not a preload";
    }
    return s;
}

TEST(StreamThreads, StreamsPlayedAtOnceDecodeExactlyAsAlone)
{
    std::vector<Fixture> fixtures;
    fixtures.push_back(make_random_video(1, 48, 96, 64));
    fixtures.push_back(make_random_video(2, 70, 64, 48));
    fixtures.push_back(make_random_video(3, 33, 112, 80));
    fixtures.push_back(make_encoded_video(40, 160, 120));
    for (const Fixture& f : fixtures) {
        ASSERT_EQ(f.reference.size(), f.frames);
        ASSERT_NE(f.reference.front(), f.reference.back()) << "the frames must differ to prove anything";
    }

    struct Slot {
        VideoStream* stream = nullptr;
        std::thread player;
        std::atomic<bool> done{false};
        Outcome outcome;
    };
    constexpr int kSlots = 3;
    Slot slots[kSlots];
    uint32_t opens = 0;
    const auto stop_opening = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    auto start = [&](Slot& slot) {
        const Fixture& f = fixtures[opens % fixtures.size()];
        slot.stream = open_variant(f, opens);
        opens++;
        slot.done = false;
        if (!slot.stream)
            return false;
        slot.player = std::thread([&slot, &f] {
            play_once(slot.stream, &f, &slot.outcome);
            slot.done = true;
        });
        return true;
    };

    // Opens and closes happen here, one at a time, while the other slots play.
    for (Slot& slot : slots)
        ASSERT_TRUE(start(slot));
    EXPECT_NE(stream_input_worker(), nullptr);
    int running = kSlots;
    while (running > 0) {
        for (Slot& slot : slots) {
            if (!slot.stream || !slot.done)
                continue;
            slot.player.join();
            stream_close(slot.stream);
            slot.stream = nullptr;
            running--;
            if (std::chrono::steady_clock::now() < stop_opening || opens < 2 * kSlots) {
                ASSERT_TRUE(start(slot));
                running++;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stream_input_worker(), nullptr) << "closing the last stream stops the worker";

    Outcome total;
    for (const Slot& slot : slots) {
        total.frames += slot.outcome.frames;
        total.bad_packets += slot.outcome.bad_packets;
        total.bad_frames += slot.outcome.bad_frames;
        total.read_errors += slot.outcome.read_errors;
    }
    EXPECT_GE(opens, 2u * kSlots);
    EXPECT_GT(total.frames, 0u);
    EXPECT_EQ(total.bad_packets, 0u) << "of " << total.frames << " frames in " << opens << " opens";
    EXPECT_EQ(total.bad_frames, 0u);
    EXPECT_EQ(total.read_errors, 0u);
    for (const Fixture& f : fixtures)
        plat_file_remove(f.path.c_str());
}

TEST(StreamThreads, TheInputWorkerLivesFromTheFirstOpenToTheLastClose)
{
    Fixture f = make_random_video(7, 20, 32, 32);
    EXPECT_EQ(stream_input_worker(), nullptr);

    VideoStream* alone = stream_open(f.path.c_str(), OPEN_NO_THREAD | OPEN_NO_FILL);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(stream_input_worker(), nullptr) << "a stream without background reading needs no worker";

    stream_overrides()->io_buffer_size = FIN_CHUNK * 2;
    VideoStream* a = stream_open(f.path.c_str(), OPEN_IO_SIZE);
    IoThread* first = stream_input_worker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a->input.buffered, a->input.buffer_size) << "the open fills the ring";
    stream_overrides()->io_buffer_size = FIN_CHUNK * 2;
    VideoStream* b = stream_open(f.path.c_str(), OPEN_IO_SIZE);
    EXPECT_EQ(stream_input_worker(), first);
    EXPECT_EQ(iot_service_count(first), 2u);
    EXPECT_EQ(iot_period_ms(first), 200u);

    stream_close(a);
    EXPECT_EQ(stream_input_worker(), first);
    EXPECT_EQ(iot_service_count(first), 1u);
    stream_close(b);
    EXPECT_EQ(stream_input_worker(), nullptr);
    stream_close(alone);

    stream_overrides()->io_buffer_size = FIN_CHUNK * 2;
    VideoStream* again = stream_open(f.path.c_str(), OPEN_IO_SIZE);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(stream_input_worker(), nullptr) << "a later open creates a new worker";
    stream_close(again);
    EXPECT_EQ(stream_input_worker(), nullptr);
    plat_file_remove(f.path.c_str());
}

// Watches the workers during a resynchronisation: the driver's switch-off
// marks the hold and keeps it a while (longer than either worker's period),
// and every worker pass through the input or the sound driver is counted,
// inside the hold and outside it.
struct HoldWatch {
    std::thread::id main_thread;
    std::atomic<bool> holding{false};
    std::atomic<int> in_hold{0};
    std::atomic<int> input_passes{0};
    std::atomic<int> sound_passes{0};
    FinIdle idle = nullptr;
    int32_t (*ready)(SoundTrack*) = nullptr;
    int32_t (*set_on)(SoundTrack*, int32_t) = nullptr;
};
HoldWatch* g_watch;

void watch_pass(std::atomic<int>& passes)
{
    if (std::this_thread::get_id() == g_watch->main_thread)
        return;
    passes++;
    if (g_watch->holding)
        g_watch->in_hold++;
}

int32_t watched_idle(FileInput* in)
{
    watch_pass(g_watch->input_passes);
    return g_watch->idle(in);
}

int32_t watched_ready(SoundTrack* t)
{
    watch_pass(g_watch->sound_passes);
    return g_watch->ready(t);
}

int32_t watched_set_on(SoundTrack* t, int32_t on)
{
    if (!on) {
        g_watch->holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const int32_t result = g_watch->set_on(t, on);
    if (on)
        g_watch->holding = false;
    return result;
}

TEST(StreamThreads, SoundResynchronisationsHoldBothWorkersOffWithoutDeadlock)
{
    Fixture f = make_random_video(11, 60, 64, 48, true);
    ASSERT_EQ(f.reference.size(), f.frames);
    std::vector<uint8_t> wav;
    SoundCapture capture;
    capture.memory = &wav;
    snd_reset_driver();
    ASSERT_TRUE(snd_select_driver(capture_driver_entry, &capture));

    stream_overrides()->io_buffer_size = FIN_CHUNK * 3;
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = 3;
    VideoStream* s = stream_open(f.path.c_str(), OPEN_IO_SIZE | OPEN_TRACKS);
    ASSERT_NE(s, nullptr) << stream_error_text();
    ASSERT_EQ(s->open_track_count, 1u);
    EXPECT_NE(stream_sound_worker(), nullptr);
    EXPECT_NE(stream_input_worker(), nullptr);
    EXPECT_EQ(iot_period_ms(stream_sound_worker()), 76u);
    HoldWatch watch;
    watch.main_thread = std::this_thread::get_id();
    g_watch = &watch;
    iot_lock(&s->input.service);
    watch.idle = s->input.idle;
    s->input.idle = watched_idle;
    iot_unlock(&s->input.service);
    iot_lock(&s->sound_service);
    SoundDriver& driver = s->sound_tracks[0].driver;
    watch.ready = driver.ready;
    watch.set_on = driver.set_on;
    driver.ready = watched_ready;
    driver.set_on = watched_set_on;
    iot_unlock(&s->sound_service);

    // Played in real time (two seconds), so both workers get many passes. A
    // driver that ran dry after every fifth frame until the last three
    // quarters of a second: each advance then restarts the sound while both
    // workers are held off.
    const int32_t last_full = s->sound_tracks[0].last_full_frame;
    uint32_t injected = 0;
    Outcome out;
    for (uint32_t i = 0; i < f.frames; i++) {
        while (stream_wait(s) != 0)
            plat_sleep(2);
        const uint32_t begin = stream_frame_offset(s, i);
        if (std::memcmp(s->packet, f.bytes.data() + begin, stream_frame_offset(s, i + 1) - begin) != 0)
            out.bad_packets++;
        ASSERT_EQ(stream_do_frame(s), 0);
        if (frame_hash(s) != f.reference[i])
            out.bad_frames++;
        if ((i + 1) % 5 == 0 && static_cast<int32_t>(i + 1) <= last_full) {
            iot_lock(&s->sound_service);
            s->sound_tracks[0].underrun = 1;
            iot_unlock(&s->sound_service);
            injected++;
        }
        if (i + 1 < f.frames)
            stream_next_frame(s);
    }
    EXPECT_GT(injected, 3u);
    EXPECT_EQ(s->sound_skips, injected);
    EXPECT_EQ(watch.in_hold, 0) << "a worker ran during a resynchronisation";
    EXPECT_GT(watch.input_passes, 0);
    EXPECT_GT(watch.sound_passes, 0);
    EXPECT_EQ(out.bad_packets, 0u);
    EXPECT_EQ(out.bad_frames, 0u);
    stream_close(s);
    EXPECT_EQ(stream_sound_worker(), nullptr);
    EXPECT_EQ(stream_input_worker(), nullptr);
    EXPECT_GT(capture.bytes_written, 0u) << "the sound reached the device";
    snd_reset_driver();
    plat_file_remove(f.path.c_str());
}

TEST(StreamThreads, PausingAndClosingWhileTheSoundWorkerFeedsTheDevice)
{
    // The driver's pause runs on the main thread without the sound lock while
    // the sound worker asks the same driver whether it takes data: the
    // ThreadSanitizer build sees any unsynchronised state between the two.
    Fixture f = make_random_video(13, 60, 32, 32, true);
    std::vector<uint8_t> wav;
    SoundCapture capture;
    capture.memory = &wav;
    VideoStream* s = open_with_sound(f, capture_driver_entry, &capture);
    ASSERT_TRUE(s && s->open_track_count == 1);

    auto written = [&] {
        iot_lock(&s->sound_service);
        const uint64_t bytes = capture.bytes_written;
        iot_unlock(&s->sound_service);
        return bytes;
    };
    // Before the first frame nothing else orders the main thread's pause
    // against the worker's passes before and after it.
    plat_sleep(200);
    stream_pause(s, 1);
    plat_sleep(200);
    stream_pause(s, 0);
    uint64_t at_last_pause = 0;
    for (uint32_t i = 0; i < f.frames; i++) {
        // Every tenth frame is decoded while paused: its sound waits in the
        // ring until the resume. The packets carry their sound well ahead of
        // the picture, so the last pause leaves a second of frames whose
        // sound is still to come.
        const bool paused_frame = i % 10 == 9 && i + 30 < f.frames;
        if (paused_frame) {
            stream_pause(s, 1);
            at_last_pause = written();
        } else {
            while (stream_wait(s) != 0)
                plat_sleep(2);
        }
        ASSERT_EQ(stream_do_frame(s), 0);
        if (paused_frame) {
            plat_sleep(200); // a few passes of the sound worker
            EXPECT_EQ(written(), at_last_pause) << "a paused device is fed nothing";
            stream_pause(s, 0);
        }
        if (i + 1 < f.frames)
            stream_next_frame(s);
    }
    EXPECT_GT(written(), at_last_pause) << "the sound went on after the resume";
    stream_close(s); // pauses the device while the worker still runs
    snd_reset_driver();
    plat_file_remove(f.path.c_str());
}

TEST(StreamThreads, PauseAndResumeOnTheLoopingBufferLoseNoSound)
{
    // The looping-buffer driver with the real sound worker: a resume must not
    // let a worker pass see the cursor reading from before the pause, take
    // the paused time for starvation and cut the sound. The device takes
    // 200 ms to start, so several worker passes fall inside every resume;
    // the ThreadSanitizer build sees any unsynchronised driver state.
    Fixture f = make_random_video(17, 150, 32, 32, true);
    ASSERT_TRUE(plat_sound_select_backend("test"));
    plat_test_sound_reset();
    plat_test_sound_faults()->start_delay_ms = 200;
    VideoStream* s = open_with_sound(f, dsnd_driver_entry, nullptr);
    ASSERT_TRUE(s && s->open_track_count == 1);
    uint32_t underruns = 0;
    for (uint32_t i = 0; i < f.frames; i++) {
        while (stream_wait(s) != 0)
            plat_sleep(2);
        ASSERT_EQ(stream_do_frame(s), 0);
        if (i % 20 == 10 && i + 30 < f.frames) {
            stream_pause(s, 1);
            plat_sleep(800);
            stream_pause(s, 0);
            iot_lock(&s->sound_service);
            underruns += s->sound_tracks[0].underrun;
            iot_unlock(&s->sound_service);
        }
        if (i + 1 < f.frames)
            stream_next_frame(s);
    }
    EXPECT_EQ(underruns, 0u) << "a resume was taken for starvation";
    EXPECT_EQ(s->sound_skips, 0u);
    stream_close(s);
    snd_reset_driver();
    // What the device played: the tone from its start to the end of the
    // video, never a silent gap (a starved resume writes 100 ms of silence
    // and the resynchronisation that follows another 750 ms).
    ASSERT_EQ(plat_test_sound_voice_count(), 1u);
    const std::vector<uint8_t>& played = plat_test_sound_voice(0)->played;
    // Every start of the device (the first and six resumes) held it 200 ms.
    const size_t heard = size_t{22050} * 4 * (f.frames * 1000 / 30 - 7 * 200) / 1000 * 9 / 10;
    ASSERT_GT(played.size(), heard);
    size_t run = 0, longest = 0, longest_at = 0;
    for (size_t at = 0; at + 4 <= heard; at += 4) {
        const bool zero = played[at] == 0 && played[at + 1] == 0 && played[at + 2] == 0 && played[at + 3] == 0;
        run = zero ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            longest_at = at;
        }
    }
    EXPECT_LT(longest, 22050u / 50) << "a silent gap of " << longest * 1000 / 22050 << " ms ending at byte "
                                    << longest_at;
    plat_test_sound_reset();
    ASSERT_TRUE(plat_sound_select_backend(nullptr));
    plat_file_remove(f.path.c_str());
}

} // namespace
