/*
 * Opens a stream from a file, a caller's reader or a memory image. stream_open copies and consumes
 * the global overrides, then reads and checks the header. It works out geometry, flags and frame
 * rate in a record on the stack, commits that record with its small buffers and tables as one
 * batch, and copies the stack record into it. Next it reads and checks the track table and frame
 * index, allocates zeroed planes, and either preloads the packets into an owned image or sets up a
 * ring and packet buffer for the input. Last it reads the first packet, selects and opens sound
 * tracks, and starts the worker jobs. Every failure goes through one cleanup path that sets the
 * error text.
 */
#include "core/stream.h"

#include "base/mem.h"
#include "base/timer.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Settings for the next open. stream_overrides hands this record out for callers to fill; each
// open copies it, then resets the fields it consumes.
OpenOverrides g_overrides = {-1, 0, -1, -1, 1, {0}, nullptr, 0, nullptr, 0, 0, 0};
// Text of the last open failure, cleared at the start of each open; stream_error_text returns a
// pointer into it.
std::string g_error;

constexpr uint32_t PACKET_PADDING = 16; // zero bytes after a packet in the packet buffer
constexpr uint64_t MAX_BLOCK = 0x7FFFFFFFu; // larger blocks are refused as out of memory

uint32_t get32(const uint8_t* p)
{
    // Little-endian word: bytes 01 02 03 04 give 0x04030201. p[3] is widened first so shifting it
    // by 24 stays unsigned.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t round_up_32(size_t v)
{
    // Rounds up to a multiple of 32, for example 33 to 64 and 64 to 64.
    return (v + 31) & ~static_cast<size_t>(31);
}

// The header as the file has it.
struct Header {
    // Byte 3 holds the revision, and the other fields are little-endian words from byte 4 on, up
    // to track_count at byte 40.
    char revision;
    uint32_t size_field, frame_count, largest_frame_size, index_count;
    uint32_t width, height, rate_num, rate_den, file_flags, track_count;
};

Header parse_header(const uint8_t* h)
{
    Header r;
    r.revision = static_cast<char>(h[3]);
    r.size_field = get32(h + 4);
    r.frame_count = get32(h + 8);
    r.largest_frame_size = get32(h + 12);
    r.index_count = get32(h + 16);
    r.width = get32(h + 20);
    r.height = get32(h + 24);
    r.rate_num = get32(h + 28);
    r.rate_den = get32(h + 32);
    r.file_flags = get32(h + 36);
    r.track_count = get32(h + 40);
    return r;
}

// The reason a header cannot describe a playable file, or null.
const char* check_header(const uint8_t* h, const Header& hd)
{
    // The first three bytes must read 'K', 'I', 'V' and the revision must be one of 'f' to 'i'.
    if (h[0] != 'K' || h[1] != 'I' || h[2] != 'V' || hd.revision < 'f' || hd.revision > 'i')
        return "Not a Kivo file.";
    if (hd.frame_count == 0)
        return "The file doesn't contain any compressed frames yet.";
    // Sizes the open and the decoder divide by or lay out tables with.
    if (hd.rate_num == 0 || hd.rate_den == 0 || hd.width == 0 || hd.height == 0)
        return "Not a Kivo file.";
    // The index needs at least one entry per frame. Capping track_count keeps track_count * 12
    // inside the 32 bits that stream_open computes it in.
    if (hd.index_count < hd.frame_count || hd.index_count == 0xFFFFFFFFu || hd.track_count > 0x00FFFFFFu)
        return "Not a Kivo file.";
    return nullptr;
}

// Checks the index against the file: offsets in order, packets after the
// tables and inside the file. Sets the largest packet.
bool check_index(const uint32_t* index, uint32_t frame_count, uint64_t tables_end, uint64_t file_end,
                 uint32_t* largest_packet)
{
    // The index holds frame_count + 1 offsets, with the last one ending the last packet, and the
    // low bit of each entry is a key flag that is masked off here. index_count >= frame_count,
    // which check_header ensures, keeps the reads inside the buffer. Example: offsets 100, 150,
    // 400 give a largest packet of 250, provided 100 is at or after tables_end.
    uint32_t largest = 0;
    uint32_t previous = index[0] & ~1u;
    if (previous < tables_end)
        return false;
    for (uint32_t i = 1; i <= frame_count; i++) {
        uint32_t offset = index[i] & ~1u;
        if (offset < previous)
            return false;
        largest = std::max(largest, offset - previous);
        previous = offset;
    }
    if (previous > file_end)
        return false;
    *largest_packet = largest;
    return true;
}

void reset_track_list()
{
    // The default request is one track with id 0.
    g_overrides.track_count = 1;
    g_overrides.track_ids[0] = 0;
}

} // namespace

OpenOverrides* stream_overrides()
{
    return &g_overrides;
}

const char* stream_error_text()
{
    return g_error.c_str();
}

uint32_t stream_peak_second(const uint32_t* index, uint32_t frame_count, uint32_t window, uint32_t* out_frame,
                            uint32_t* out_all_key)
{
    // Returns the most bytes in any run of window frames, with its first frame. Only runs that end
    // before the last index entry are compared.
    auto offset = [index](uint32_t i) { return index[i] & ~1u; };
    uint32_t bytes = 0;
    uint32_t frame = 0;
    if (frame_count > window) {
        for (uint32_t i = 0; i + window < frame_count; i++) {
            uint32_t span = offset(i + window) - offset(i);
            if (span > bytes) {
                bytes = span;
                frame = i;
            }
        }
    }
    // When frame_count <= window, or every run is empty, the answer is the file's average rate
    // scaled to window frames. Example: 5000 bytes over 10 frames with a window of 30 gives 5000 *
    // 30 / 10 = 15000.
    if (bytes == 0) {
        frame = 0;
        bytes = static_cast<uint32_t>(static_cast<uint64_t>(offset(frame_count) - offset(0)) * window / frame_count);
    }
    // all_key stays 1 only if every frame's key bit is set, and the loop stops at the first frame
    // without it.
    uint32_t all_key = 1;
    for (uint32_t i = 0; i < frame_count && all_key; i++)
        all_key = index[i] & 1u;
    if (out_frame)
        *out_frame = frame;
    if (out_all_key)
        *out_all_key = all_key;
    return bytes;
}

uint32_t stream_peak_window(const uint32_t* index, uint32_t frame_count, uint32_t window, uint32_t* out_frame)
{
    auto offset = [index](uint32_t i) { return index[i] & ~1u; };
    uint32_t bytes = 0;
    uint32_t frame = 0;
    // Unlike stream_peak_second, this also compares the run that ends at the last entry, and a
    // short file reports its whole size.
    if (frame_count <= window) {
        bytes = offset(frame_count) - offset(0);
    } else {
        for (uint32_t i = 0; i + window <= frame_count; i++) {
            const uint32_t span = offset(i + window) - offset(i);
            if (span > bytes) {
                bytes = span;
                frame = i;
            }
        }
    }
    if (out_frame)
        *out_frame = frame;
    return bytes;
}

VideoStream* stream_open(const void* source, uint32_t open_flags)
{
    // Without OPEN_TRACKS the caller's track list is replaced by the default before the copy.
    if (!(open_flags & OPEN_TRACKS))
        reset_track_list();
    // The open works on its own copy of the overrides, taken and consumed
    // before it reads anything: a caller's reader may run other opens while
    // this one waits for bytes.
    OpenOverrides ov = g_overrides;
    // These fields apply to one open only. The frame rate, I/O size and simulated rate are reset
    // only when this open's flags used them.
    g_overrides.all_tracks = 0;
    g_overrides.sound_open = nullptr;
    g_overrides.max_pixels = 0;
    g_overrides.source_size = 0;
    g_overrides.audio_buffer_ms = 0;
    if (open_flags & OPEN_FRAME_RATE)
        g_overrides.frame_rate_num = -1;
    if (open_flags & OPEN_IO_SIZE)
        g_overrides.io_buffer_size = -1;
    if (open_flags & OPEN_SIMULATE)
        g_overrides.simulate_rate = -1;
    // A file open consumes the custom reader setting; a memory open leaves it in place.
    if (!(open_flags & OPEN_FROM_MEMORY))
        g_overrides.input_open = nullptr;
    reset_track_list();
    g_error.clear();
    const uint32_t start_time = timer_ms();
    const bool all_tracks = ov.all_tracks != 0;
    const SndOpenFn sound_open = ov.sound_open;

    VideoStream local;
    // The stack record takes the header's values before any allocation. PLAT_NO_FILE marks that no
    // file handle is open.
    std::memset(static_cast<void*>(&local), 0, sizeof local);
    local.input.file = PLAT_NO_FILE;
    const bool from_memory = (open_flags & OPEN_FROM_MEMORY) != 0;
    const MemoryImage* memory = from_memory ? static_cast<const MemoryImage*>(source) : nullptr;
    bool input_open = false;
    VideoStream* s = nullptr;
    void* plane_block = nullptr;

    // Cleanup path: it closes the input if this call opened it and frees whatever has been
    // committed so far. s is null until the first commit.
    auto fail = [&](const char* text) -> VideoStream* {
        if (text)
            g_error = text;
        mem_batch_cancel(); // reservations point into this call's frame
        FileInput& in = s ? s->input : local.input;
        if (input_open && in.close)
            in.close(&in);
        if (s) {
            mem_free(s->ring);
            if (s->owns_image)
                mem_free(const_cast<uint8_t*>(s->image));
        }
        mem_free(plane_block);
        mem_free(s);
        return nullptr;
    };

    // Header.
    uint8_t h[STREAM_HEADER_SIZE];
    if (from_memory) {
        if (!memory || !memory->data || memory->size < STREAM_HEADER_SIZE)
            return fail("Not a Kivo file.");
        std::memcpy(h, memory->data, STREAM_HEADER_SIZE);
    } else {
        // open_fn may set its own error text, and that text is kept in place of the generic one.
        InputOpenFn open_fn = fin_open;
        if ((open_flags & OPEN_CUSTOM_INPUT) && ov.input_open)
            open_fn = ov.input_open;
        if (!open_fn(&local.input, source, open_flags))
            return fail(g_error.empty() ? "Error opening file." : nullptr);
        input_open = true;
        if (local.input.read_header(&local.input, 0, h, STREAM_HEADER_SIZE) != STREAM_HEADER_SIZE)
            return fail("Not a Kivo file.");
    }
    const Header hd = parse_header(h);
    if (const char* problem = check_header(h, hd))
        return fail(problem);
    // Limits for untrusted files: a picture larger than the caller accepts,
    // or tables that cannot fit in the source, are refused before anything
    // is allocated for them.
    if (ov.max_pixels && (hd.width > STREAM_MAX_SIDE || hd.height > STREAM_MAX_SIDE ||
                          static_cast<uint64_t>(hd.width) * hd.height > ov.max_pixels)) {
        char text[160];
        std::snprintf(text, sizeof text, "The picture of %ux%u pixels is larger than the limit of %llu pixels "
                      "(at most %u on a side).", hd.width, hd.height,
                      static_cast<unsigned long long>(ov.max_pixels), STREAM_MAX_SIDE);
        return fail(text);
    }
    // Header, 12 bytes per track and index_count + 1 index words. Example: with 2 tracks and
    // index_count 99 that is STREAM_HEADER_SIZE + 24 + 400.
    const uint64_t tables_size = STREAM_HEADER_SIZE + 12ull * hd.track_count + (static_cast<uint64_t>(hd.index_count) + 1) * 4;
    if (ov.source_size && tables_size > ov.source_size) {
        char text[160];
        std::snprintf(text, sizeof text, "The header's tables need %llu bytes, but the file holds %llu.",
                      static_cast<unsigned long long>(tables_size), static_cast<unsigned long long>(ov.source_size));
        return fail(text);
    }
    // Where the source cannot say its size (a reader without one), the
    // header's own size bounds its tables: they lie inside the file it
    // describes, so nothing is allocated for an index that cannot be there.
    if (tables_size > static_cast<uint64_t>(hd.size_field) + 8) {
        char text[160];
        std::snprintf(text, sizeof text, "The header's tables need %llu bytes, but the header gives the file %llu.",
                      static_cast<unsigned long long>(tables_size),
                      static_cast<unsigned long long>(hd.size_field) + 8);
        return fail(text);
    }

    // Geometry.
    local.width = local.file_width = hd.width;
    local.height = local.file_height = hd.height;
    // Each side is halved with rounding up, rounded up to a multiple of 8, then doubled, so it
    // becomes a multiple of 16. Example: width 100 gives (50 + 7) / 8 * 8 * 2 = 112 and height 75
    // gives 80. A plane set is the luma plane plus two quarter-size chroma planes: 112 * 80 * 3 /
    // 2 = 13440 bytes.
    const uint64_t luma_pitch = ((static_cast<uint64_t>(hd.width) + 1) / 2 + 7) / 8 * 8 * 2;
    const uint64_t luma_height = ((static_cast<uint64_t>(hd.height) + 1) / 2 + 7) / 8 * 8 * 2;
    const uint64_t plane_set = luma_pitch * luma_height * 3 / 2;
    // Keeping four plane sets under MAX_BLOCK also keeps the 32-bit pitch, height and plane sizes
    // below from wrapping.
    if (plane_set * 4 > MAX_BLOCK)
        return fail("Out of memory.");
    local.luma_pitch = static_cast<uint32_t>(luma_pitch);
    local.luma_height = static_cast<uint32_t>(luma_height);
    local.chroma_pitch = local.luma_pitch / 2;
    local.chroma_height = local.luma_height / 2;
    // One dirty-map byte per 16x16 block: 112 by 80 gives 7 * 5 = 35 blocks.
    local.blocks_across = local.luma_pitch / 16;
    local.block_count = local.blocks_across * (local.luma_height / 16);
    local.frame_count = hd.frame_count;
    local.largest_frame_size = hd.largest_frame_size;
    local.index_count = hd.index_count;
    local.track_count = hd.track_count;
    local.size_field = hd.size_field;
    local.revision = static_cast<uint8_t>(hd.revision);
    local.file_flags = hd.file_flags;

    // Flags and the scaling mode.
    uint32_t flags = (open_flags | (hd.file_flags & FILE_GRAY)) & ~OPEN_SCALE_MODE;
    if (!(hd.file_flags & FILE_ALPHA))
        flags &= ~OPEN_ALPHA;
    // A caller mode of 7 forces mode 0, and a caller mode of 0 takes the file's mode. Modes 3, 4
    // and 5 double the display width and modes 1, 2, 4 and 5 double its height.
    uint32_t caller_mode = (open_flags & OPEN_SCALE_MODE) >> OPEN_SCALE_SHIFT;
    uint32_t mode = 0;
    if (caller_mode != 7)
        mode = caller_mode ? caller_mode : (hd.file_flags & FILE_SCALE_MODE) >> OPEN_SCALE_SHIFT;
    flags |= mode << OPEN_SCALE_SHIFT;
    if (mode == 3 || mode == 4 || mode == 5)
        local.width *= 2;
    if (mode == 1 || mode == 2 || mode == 4 || mode == 5)
        local.height *= 2;
    if (hd.revision == 'f' || hd.revision == 'g')
        flags |= OPEN_OLD_VIDEO | OPEN_SWAP_CHROMA;
    else if (hd.revision == 'h')
        flags |= OPEN_OLD_VIDEO;
    local.flags = flags;

    // Frame rate.
    local.rate_num = hd.rate_num;
    local.rate_den = hd.rate_den;
    // An override frame rate replaces the playback rate, with a denominator of 0 taken as 1. The
    // file's own rate stays in file_rate_* and sets the history window.
    if ((open_flags & OPEN_FRAME_RATE) && ov.frame_rate_num != -1) {
        local.rate_num = static_cast<uint32_t>(ov.frame_rate_num);
        local.rate_den = ov.frame_rate_den ? ov.frame_rate_den : 1;
    }
    local.file_rate_num = hd.rate_num;
    local.file_rate_den = hd.rate_den;
    local.window_frames = stream_window_frames(hd.rate_num, hd.rate_den);
    // The number of bytes shift_histories moves: every entry but the oldest.
    local.window_shift_bytes = (local.window_frames - 1) * 4;

    // First block: the stream record and its small buffers.
    const uint32_t requested = std::min(all_tracks ? hd.track_count : ov.track_count, STREAM_MAX_TRACKS);
    // The extra bytes past block_count hold a byte that is set to zero once the map is committed.
    mem_batch_add(reinterpret_cast<void**>(&local.dirty_map), local.block_count + 16);
    for (uint32_t k = 0; k < STREAM_HISTORY_KINDS; k++)
        mem_batch_add(reinterpret_cast<void**>(&local.history[k]), local.window_frames * 4);
    // At least one SoundTrack exists even with no tracks requested, since sound_tracks[0] is
    // written later.
    mem_batch_add(reinterpret_cast<void**>(&local.sound_tracks), std::max(1u, requested) * sizeof(SoundTrack));
    mem_batch_add(reinterpret_cast<void**>(&local.selected_tracks), std::max(1u, requested) * 4);
    uint32_t bundle_sizes[BUNDLE_KINDS];
    vdec_bundle_sizes(local.luma_pitch, bundle_sizes);
    for (int k = 0; k < BUNDLE_KINDS; k++)
        mem_batch_add(reinterpret_cast<void**>(&local.bundles.buffer[k]), bundle_sizes[k]);
    const uint64_t index_bytes = (static_cast<uint64_t>(hd.index_count) + 1) * 4;
    const uint64_t tables_end = STREAM_HEADER_SIZE + 12ull * hd.track_count + index_bytes;
    // A memory image must hold all the tables, and tables larger than MAX_BLOCK are refused.
    if (tables_end > MAX_BLOCK || (from_memory && tables_end > memory->size))
        return fail("Not a Kivo file.");
    // The tables are copied even from a memory image: the caller's image need
    // not be aligned for word access.
    uint32_t* index_buffer = nullptr;
    uint32_t* track_arrays = nullptr;
    mem_batch_add(reinterpret_cast<void**>(&index_buffer), index_bytes);
    mem_batch_add(reinterpret_cast<void**>(&track_arrays), std::max(1u, hd.track_count) * 12);
    // The commit writes the reserved pointers into local's fields, which is why local is copied
    // into the record only after it.
    const size_t first_total = round_up_32(sizeof(VideoStream)) + mem_batch_total();
    s = static_cast<VideoStream*>(mem_batch_commit(sizeof(VideoStream)));
    if (!s)
        return fail("Out of memory.");
    std::memcpy(static_cast<void*>(s), &local, sizeof local);
    s->total_memory = static_cast<uint32_t>(first_total);
    // The owner links point at the committed record, not at the stack copy.
    s->input.owner = s;
    s->input.service.owner = &s->input;
    s->sound_service.owner = s;
    for (uint32_t k = 0; k < STREAM_HISTORY_KINDS; k++)
        std::memset(s->history[k], 0, s->window_frames * 4);
    std::memset(static_cast<void*>(s->sound_tracks), 0, std::max(1u, requested) * sizeof(SoundTrack));

    // Track table and frame index.
    const uint32_t track_bytes = hd.track_count * 12;
    if (from_memory) {
        const uint8_t* base = static_cast<const uint8_t*>(memory->data);
        std::memcpy(track_arrays, base + STREAM_HEADER_SIZE, track_bytes);
        std::memcpy(index_buffer, base + STREAM_HEADER_SIZE + track_bytes, index_bytes);
    } else {
        FileInput& in = s->input;
        if (track_bytes && in.read_header(&in, FIN_CURRENT, track_arrays, track_bytes) != track_bytes)
            return fail("Not a Kivo file.");
        if (in.read_header(&in, FIN_CURRENT, index_buffer, static_cast<uint32_t>(index_bytes)) != index_bytes)
            return fail("Not a Kivo file.");
    }
    // The track table is three arrays of track_count words each: sizes, flags, then ids.
    s->track_sizes = track_arrays;
    s->track_flags = track_arrays + hd.track_count;
    s->track_ids = track_arrays + 2 * hd.track_count;
    s->frame_index = index_buffer;
    // An image cut short opens like a file cut short: its whole packets play,
    // then the frame step reports the missing rest.
    const uint64_t file_end = static_cast<uint64_t>(hd.size_field) + 8;
    uint32_t largest_packet = 0;
    if (!check_index(s->frame_index, hd.frame_count, tables_end, file_end, &largest_packet))
        return fail("Not a Kivo file.");
    // The offset of frame 0's packet, where a memory image or a preloaded image begins.
    const uint32_t first_packet = stream_frame_offset(s, 0);

    uint32_t all_key = 0;
    // The peak bytes over one history window sizes the ring, and all_key decides whether a second
    // plane set is needed.
    s->peak_second_bytes = stream_peak_second(s->frame_index, hd.frame_count, s->window_frames,
                                              &s->peak_second_frame, &all_key);

    // Second block: the plane sets and alpha planes.
    const uint32_t plane_bytes = static_cast<uint32_t>(plane_set);
    const uint32_t alpha_bytes = s->luma_pitch * s->luma_height;
    // When every frame is a key frame, a single plane set (and a single alpha plane) serves both
    // buffers.
    if (s->flags & OPEN_ALPHA) {
        mem_batch_add(reinterpret_cast<void**>(&s->alpha_planes[0]), alpha_bytes);
        if (!all_key)
            mem_batch_add(reinterpret_cast<void**>(&s->alpha_planes[1]), alpha_bytes);
    }
    if (!all_key)
        mem_batch_add(reinterpret_cast<void**>(&s->planes[1]), plane_bytes);
    const uint64_t second_total = round_up_32(plane_bytes) + mem_batch_total();
    // Zeroed as the system hands it out: pages a small picture never uses
    // are not touched at the open.
    plane_block = mem_batch_commit_zeroed(plane_bytes);
    if (!plane_block)
        return fail("Out of memory.");
    s->plane_block = plane_block;
    s->planes[0] = static_cast<uint8_t*>(plane_block);
    if (all_key) {
        s->planes[1] = s->planes[0];
        s->alpha_planes[1] = s->alpha_planes[0];
    }
    // Planes start zeroed (above), so every decode of a file gives the same
    // pictures even where a broken stream leaves blocks unwritten.
    s->total_memory += static_cast<uint32_t>(second_total);

    // Ring size and simulated speed.
    uint32_t request = s->peak_second_bytes;
    if ((open_flags & OPEN_IO_SIZE) && ov.io_buffer_size != -1) {
        request = static_cast<uint32_t>(ov.io_buffer_size);
    }
    uint32_t sim_rate = 0;
    if ((open_flags & OPEN_SIMULATE) && ov.simulate_rate != -1) {
        sim_rate = static_cast<uint32_t>(ov.simulate_rate);
    }

    // size_field + 8 is the file's length, clamped to 32 bits.
    const uint32_t file_size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(hd.size_field) + 8,
                                                                        0xFFFFFFFFu));
    if (from_memory) {
        // The stream reads the caller's bytes from the first packet on, and image_size is how many
        // of them the caller holds.
        s->image = static_cast<const uint8_t*>(memory->data) + first_packet;
        const uint64_t held = memory->size > first_packet ? memory->size - first_packet : 0;
        s->image_size = static_cast<uint32_t>(std::min<uint64_t>(held, 0xFFFFFFFFu));
    } else {
        FileInput& in = s->input;
        // ring_request is what the input grants for the requested size.
        s->ring_request = in.get_buffer_size(&in, request);
        // 64-bit: nine tenths of a large size field must not wrap.
        if (static_cast<uint64_t>(s->ring_request) >= static_cast<uint64_t>(hd.size_field) * 9 / 10)
            s->flags |= OPEN_PRELOAD;
        if (s->flags & OPEN_PRELOAD) {
            // Preloading reads every packet once into an owned image and closes the input, and
            // later frames play from the image.
            uint32_t image_size = file_size - first_packet;
            uint8_t* image = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(image_size) + PACKET_PADDING));
            if (!image)
                return fail("Out of memory.");
            s->image = image;
            s->owns_image = 1;
            s->total_memory += image_size + PACKET_PADDING;
            in.set_info(&in, nullptr, 0, file_size, sim_rate);
            uint32_t got = in.read_frame(&in, 0, first_packet, image, image_size);
            // Zeroes both the part that was not read and the padding after the packets.
            std::memset(image + got, 0, image_size - got + PACKET_PADDING);
            s->image_size = got;
            in.close(&in);
            input_open = false;
            in.frame_read_time_ms = 0;
        } else {
            // The packet buffer holds the largest packet plus zero padding, and the ring is
            // committed with it.
            mem_batch_add(reinterpret_cast<void**>(&s->packet), static_cast<size_t>(largest_packet) + PACKET_PADDING);
            const size_t packet_total = mem_batch_total();
            s->ring = static_cast<uint8_t*>(mem_batch_commit(s->ring_request));
            if (!s->ring)
                return fail("Out of memory.");
            s->total_memory += s->ring_request + static_cast<uint32_t>(packet_total);
            in.set_info(&in, s->ring, s->ring_request, file_size, sim_rate);
        }
    }

    // A file cut short holds fewer whole packets than its index lists: seeks
    // and the position line stay within them. An input that cannot tell its
    // size is taken as whole (its short read still ends playback).
    uint64_t held = UINT64_MAX;
    if (s->image) {
        held = uint64_t{first_packet} + s->image_size;
    } else if (s->input.file != PLAT_NO_FILE) {
        const int64_t size = plat_file_size(s->input.file);
        if (size >= 0)
            held = static_cast<uint64_t>(size) > s->input.base_offset ? static_cast<uint64_t>(size) - s->input.base_offset
                                                                      : 0;
    }
    s->complete_frames = s->frame_count;
    // Drops the frames whose packet ends past the held bytes. Example: if 5000 bytes are held and
    // frames 9 and 10 end at 4800 and 5200, complete_frames becomes 9.
    while (s->complete_frames > 0 && stream_frame_offset(s, s->complete_frames) > held)
        s->complete_frames--;

    // The byte just past the dirty map starts at zero.
    s->dirty_map[s->block_count] = 0;
    // With both at -1 no frame counts as decoded. Reading frame 1 then sets current_frame to 1, so
    // the first stream_do_frame decodes it.
    s->current_frame = -1;
    s->last_decoded_frame = -1;
    // Two frame periods in ms: at 25/1 that is 2000 / 25 = 80; a zero numerator falls back to
    // 2000.
    s->late_limit_ms = s->rate_num ? static_cast<uint32_t>(2000ull * s->rate_den / s->rate_num) : 2000;
    s->video_on = 1;
    stream_read_packet(s, 1);
    s->open_ms = timer_ms() - start_time;
    s->sound_tracks[0].rate_scale = 65536;

    // Sound tracks: the first file track with each requested id, in list order.
    uint32_t selected = 0;
    // With all tracks, file tracks 0 to requested - 1 are selected. Otherwise each requested id
    // takes the first file track with that id, ids with no match are skipped, and a repeated id
    // selects the same track again.
    for (uint32_t r = 0; r < requested && all_tracks; r++)
        s->selected_tracks[selected++] = r;
    for (uint32_t r = 0; r < requested && !all_tracks; r++) {
        for (uint32_t t = 0; t < hd.track_count; t++) {
            if (s->track_ids[t] == ov.track_ids[r]) {
                s->selected_tracks[selected++] = t;
                break;
            }
        }
    }
    s->selected_count = selected;
    s->sound_open = sound_open;
    s->audio_buffer_ms = ov.audio_buffer_ms;
    snd_open_tracks(s); // drops the tracks that cannot play; sets open_track_count

    // Started after the tracks are open, since whether a sound job exists depends on
    // open_track_count.
    stream_start_jobs(s);
    // Unless OPEN_NO_FILL is set, a stream that reads from its input calls idle until it returns 0
    // before the open returns.
    if (!s->image && !(s->flags & OPEN_NO_FILL)) {
        while (s->input.idle(&s->input) != 0) {
        }
    }
    return s;
}
