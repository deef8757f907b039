// Seeking. A frame depends on every frame back to its key frame, so a seek
// decodes forward from there. The sound is harder: a packet carries its
// track's audio ahead of the picture (the first packet holds a lead, and
// every later one the audio that keeps that lead), and each audio block is
// cross-faded with the tail of the block before it. So the sound that belongs
// at frame N starts inside an earlier packet M: the seek decodes the audio of
// packets M..N, drops what comes before frame N's time, and first primes the
// decoder with the last packet before M that has audio (the decoder keeps the
// tail of the last block only, so that one packet restores its state).
// Finding M needs the PCM byte count of every packet up to N: the decoded-size
// words are read once and kept (audio_starts).
#include "core/stream.h"

#include "audio/adec.h"
#include "base/atomic.h"
#include "base/mem.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t get32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Steps over the tracks' parts as the frame step does; returns where the
// video part starts (end when the audio part is damaged).
const uint8_t* skip_audio(const VideoStream* s, const uint8_t* p, const uint8_t* end)
{
    for (uint32_t f = 0; f < s->track_count; f++) {
        if (end - p < 4)
            return end;
        const uint32_t n = get32(p);
        if (n > static_cast<size_t>(end - p) - 4)
            return end;
        p += 4 + n;
    }
    return p;
}

// A file track's part of the loaded packet (after its length word); false
// when the track has none or the packet is damaged before it.
bool track_part(const VideoStream* s, uint32_t file_track, const uint8_t** body, uint32_t* size)
{
    const uint8_t* p = s->packet;
    const uint8_t* end = s->packet + s->packet_size;
    for (uint32_t f = 0; f <= file_track; f++) {
        if (end - p < 4)
            return false;
        const uint32_t n = get32(p);
        if (n > static_cast<size_t>(end - p) - 4)
            return false;
        if (f == file_track) {
            *body = p + 4;
            *size = n;
            return n != 0;
        }
        p += 4 + n;
    }
    return false;
}

// Decodes the loaded packet's picture only.
void decode_video(VideoStream* s)
{
    if (s->read_error)
        return;
    if (s->video_on) {
        const uint8_t* end = s->packet + s->packet_size;
        stream_decode_picture(s, skip_audio(s, s->packet, end), end);
    }
    s->last_decoded_frame = s->last_frame = s->current_frame;
}

// The decoded-size words of packet i for every open track, read without
// loading the whole packet. Returns false when the file ends inside them.
bool read_sizes(VideoStream* s, uint32_t i, uint64_t* sizes)
{
    const uint32_t start = stream_frame_offset(s, i);
    const uint32_t end = stream_frame_offset(s, i + 1);
    uint32_t last = 0;
    for (uint32_t k = 0; k < s->open_track_count; k++) {
        sizes[k] = 0;
        last = std::max(last, s->selected_tracks[k]);
    }
    uint32_t pos = start;
    for (uint32_t f = 0; f <= last && f < s->track_count; f++) {
        uint8_t words[8] = {};
        const uint32_t want = std::min<uint32_t>(8, end - pos);
        if (want < 4)
            return true; // a damaged packet: no more parts
        if (s->image) {
            const uint32_t at = pos - stream_frame_offset(s, 0);
            if (at > s->image_size || want > s->image_size - at)
                return false;
            std::memcpy(words, s->image + at, want);
        } else if (s->input.read_frame(&s->input, i, pos, words, want) < want) {
            return false;
        }
        const uint32_t n = get32(words);
        if (n > end - pos - 4)
            return true;
        for (uint32_t k = 0; k < s->open_track_count; k++)
            if (s->selected_tracks[k] == f && n >= 4 && want == 8)
                sizes[k] = get32(words + 4);
        pos += 4 + n;
    }
    return true;
}

// Extends the PCM start table to cover packets 0..count-1; false when it
// cannot (no memory, or the file ends first).
bool know_audio_starts(VideoStream* s, uint32_t count)
{
    const uint32_t stride = s->frame_count + 1;
    if (!s->audio_starts) {
        const uint64_t bytes = static_cast<uint64_t>(stride) * s->open_track_count * sizeof(uint64_t);
        if (bytes > 0x7FFFFFFFu)
            return false;
        s->audio_starts = static_cast<uint64_t*>(mem_alloc(static_cast<size_t>(bytes)));
        if (!s->audio_starts)
            return false;
        for (uint32_t k = 0; k < s->open_track_count; k++)
            s->audio_starts[k * stride] = 0;
        s->audio_known = 0;
    }
    uint64_t sizes[STREAM_MAX_TRACKS];
    while (s->audio_known < count) {
        const uint32_t i = s->audio_known;
        if (!read_sizes(s, i, sizes))
            return false;
        for (uint32_t k = 0; k < s->open_track_count; k++)
            s->audio_starts[k * stride + i + 1] = s->audio_starts[k * stride + i] + sizes[k];
        s->audio_known++;
    }
    return true;
}

// Hands a track's decoded PCM to its ring from byte `from` of the track on.
struct SeekSink {
    SoundTrack* track;
    uint64_t pos;
    uint64_t from;
};

void seek_sink(void* ctx, const int16_t* pcm, uint32_t bytes)
{
    auto* k = static_cast<SeekSink*>(ctx);
    const uint64_t end = k->pos + bytes;
    if (end > k->from) {
        const uint32_t skip = k->from > k->pos ? static_cast<uint32_t>(k->from - k->pos) : 0;
        snd_push(k->track, pcm ? pcm + skip / 2 : nullptr, bytes - skip);
    }
    k->pos = end;
}

void discard_sink(void*, const int16_t*, uint32_t) {}

// Per open track: the packets (0-based) whose audio the seek decodes.
struct TrackPlan {
    uint32_t first;  // first packet whose sound reaches the frame's time (the frame's packet + 1: none)
    uint32_t prime;  // packet that primes the decoder; none when equal to first
    uint64_t from;   // the frame's position in the track's PCM
};

void decode_track(VideoStream* s, uint32_t k, SeekSink* sink)
{
    const uint8_t* body;
    uint32_t size;
    if (s->read_error || !track_part(s, s->selected_tracks[k], &body, &size))
        return;
    SoundTrack* t = &s->sound_tracks[k];
    const bool locked = iot_lock(&s->sound_service) != 0;
    if (sink)
        adec_decode_packet(t->decoder, body, size, t->ring_size, seek_sink, sink);
    else
        adec_decode_packet(t->decoder, body, size, 0, discard_sink, nullptr);
    if (locked)
        iot_unlock(&s->sound_service);
}

void empty_rings(VideoStream* s)
{
    const bool locked = iot_lock(&s->sound_service) != 0;
    for (uint32_t k = 0; k < s->open_track_count; k++) {
        SoundTrack* t = &s->sound_tracks[k];
        t->write_pos = t->read_pos = t->ring_start;
        atomic_store_u32(&t->buffered, 0);
        atomic_store_u32(&t->underrun, 0);
        adec_reset(t->decoder);
    }
    if (locked)
        iot_unlock(&s->sound_service);
}

} // namespace

uint32_t stream_key_frame_at(const VideoStream* s, uint32_t frame)
{
    uint32_t i = std::clamp<uint32_t>(frame, 1, s->frame_count) - 1;
    while (i > 0 && !(s->frame_index[i] & 1u))
        i--;
    return i + 1;
}

uint64_t stream_audio_position(const VideoStream* s, uint32_t file_track, uint32_t frame)
{
    const uint32_t flags = s->track_flags[file_track];
    const uint64_t rate = flags & TRACK_RATE_MASK;
    const uint64_t frames_before = frame ? frame - 1 : 0;
    // 64 bits: frames x rate x den stays far below 2^64 for 32-bit fields.
    const uint64_t sample = s->file_rate_num ? frames_before * rate * s->file_rate_den / s->file_rate_num : 0;
    return sample * track_channels(flags) * 2;
}

uint64_t stream_frame_at_ms(const VideoStream* s, uint64_t ms)
{
    const uint64_t den = uint64_t{s->file_rate_den} * 1000;
    // ms x rate_num in two parts, so that no time can wrap the product.
    return ms / den * s->file_rate_num + ms % den * s->file_rate_num / den + 1;
}

int stream_seek(VideoStream* s, uint32_t frame, uint32_t flags)
{
    if (!s)
        return 1;
    const uint32_t key = stream_key_frame_at(s, frame);
    const uint32_t target = (flags & SEEK_KEY_FRAME) ? key : std::clamp<uint32_t>(frame, 1, s->frame_count);
    atomic_store_u32(&s->input.main_busy, 1);

    // Picture: from the key frame, or on from the decoded frame when it lies
    // between the key frame and the target (the same pictures either way).
    const int32_t current = s->current_frame;
    const bool resume = !s->read_error && s->last_decoded_frame == current && current >= static_cast<int32_t>(key) &&
                        current <= static_cast<int32_t>(target);
    const uint32_t video_from = resume ? static_cast<uint32_t>(current) + 1 : key;
    s->read_error = 0;
    s->decode_again = 0;

    // Sound: which packets to decode for each track.
    const bool sound_was_on = s->sound_on != 0;
    if (s->open_track_count && sound_was_on)
        snd_set_on(s, 0); // flushes what the device holds of the old position
    empty_rings(s);
    TrackPlan plans[STREAM_MAX_TRACKS];
    uint32_t first_packet = video_from - 1;
    const uint32_t stride = s->frame_count + 1;
    const bool audio_known = s->open_track_count && know_audio_starts(s, target);
    for (uint32_t k = 0; audio_known && k < s->open_track_count; k++) {
        const uint64_t* starts = s->audio_starts + k * stride;
        TrackPlan& plan = plans[k];
        plan.from = stream_audio_position(s, s->selected_tracks[k], target);
        plan.first = 0;
        while (plan.first < target && starts[plan.first + 1] <= plan.from)
            plan.first++;
        plan.prime = plan.first;
        for (uint32_t i = plan.first; i-- > 0;) {
            if (starts[i + 1] > starts[i]) {
                plan.prime = i;
                break;
            }
        }
        first_packet = std::min(first_packet, plan.first);
        if (plan.prime != plan.first) {
            stream_read_packet(s, plan.prime + 1);
            decode_track(s, k, nullptr);
        }
    }

    // One pass over the packets: sound from each track's first packet,
    // pictures from video_from.
    for (uint32_t i = first_packet; i < target && !s->read_error; i++) {
        stream_read_packet(s, i + 1);
        for (uint32_t k = 0; audio_known && k < s->open_track_count; k++) {
            if (i < plans[k].first)
                continue;
            const uint64_t* starts = s->audio_starts + k * stride;
            SeekSink sink{&s->sound_tracks[k], starts[i], plans[k].from};
            decode_track(s, k, &sink);
        }
        if (i + 1 >= video_from)
            decode_video(s);
    }
    if (s->current_frame != static_cast<int32_t>(target) && !s->read_error)
        stream_read_packet(s, target); // the target was decoded already: load its packet again

    // The whole picture counts as changed: what the caller shows is another frame.
    std::memset(s->dirty_map, 1, s->block_count);
    s->keep_dirty = 0;
    s->copy_skipped = 0;
    s->rect_count = -1;
    s->clock_start = 0;
    s->clock_shift = 0;
    // The pacing counts decoded frames, not places in the file, and the
    // sound's clock counts decoded bytes: the ring now starts at the target's
    // time, whose bytes must read as the time the restarted clock gives the
    // frame on show. Counting on from before the seek would put the sound
    // off by however much the lead of the packets differs between the two
    // places (near the end of a file the packets carry less of it).
    if (s->open_track_count) {
        const bool locked = iot_lock(&s->sound_service) != 0;
        snd_rebase_clock(s, s->frames_decoded ? s->frames_decoded - 1 : 0);
        if (locked)
            iot_unlock(&s->sound_service);
    }
    if (s->open_track_count && sound_was_on)
        snd_set_on(s, 1);
    atomic_store_u32(&s->input.main_busy, 0);
    if (s->read_error)
        return 1;
    s->last_decoded_frame = s->last_frame = s->current_frame;
    return 0;
}
