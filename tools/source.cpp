/*
 * Reads a Kivo file's header and tables directly, without the library, to describe the file and
 * count its complete frames. It then opens the file through one of two library paths. source_load
 * fills a KivoSource from a named file, or from all of standard input held in memory. It returns
 * true even for a file it cannot make sense of, leaving the error to the later open. When the file
 * is cut short, source_open and source_open_video both show the library a shorter file whose size
 * and frame-count header words end after the last complete frame.
 */
#include "source.h"

#include "platform/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// No display shows a side longer than this; the encoder stops at 4096.
constexpr uint32_t kLargestSide = 16384;
// Our encoder's best case, a flat picture, still spends more than a byte per
// thousand picture bytes; a header that asks for far more than that from the
// whole file describes no picture anyone made.
constexpr uint64_t kLargestExpansion = 4096;

uint32_t get32(const uint8_t* p)
{
    // Little-endian 32-bit word. p[3] is widened to uint32_t before the shift by 24, so a top bit
    // of 1 does not go through a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v)
{
    // Little-endian store, the inverse of get32.
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads size bytes at offset from the file or the memory image.
bool read_at(const KivoSource& src, uint64_t offset, void* dest, size_t size)
{
    // The bounds are checked without adding offset and size, so a huge offset cannot wrap around.
    // Standard input is read from image; a named file is opened, read and closed on each call.
    if (offset > src.file_size || size > src.file_size - offset)
        return false;
    if (src.name == "-") {
        std::memcpy(dest, src.image.data() + offset, size);
        return true;
    }
    PlatFile f = plat_file_open_read(src.name.c_str());
    if (f == PLAT_NO_FILE)
        return false;
    const bool ok = plat_file_seek(f, offset) && plat_file_read(f, dest, size) == static_cast<int64_t>(size);
    plat_file_close(f);
    return ok;
}

bool read_words(const KivoSource& src, uint64_t offset, uint32_t count, std::vector<uint32_t>* out)
{
    // count times 4 is computed in size_t, and the words are stored little-endian into out.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    if (!read_at(src, offset, bytes.data(), bytes.size()))
        return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; i++)
        (*out)[i] = get32(&bytes[4 * i]);
    return true;
}

// The header a cut-short file is opened with: it ends after its last
// complete frame.
uint32_t g_patched_frames, g_patched_size;
// g_patched_frames and g_patched_size hold the header words for a cut-short open, and
// g_file_read_header holds the library's own reader that patched_read_header calls. A later
// patched open replaces all three.
FinReadHeader g_file_read_header;

uint32_t patched_read_header(FileInput* input, uint32_t offset, void* dest, uint32_t size)
{
    // Reads pass through unchanged, except that a read starting at offset 0 with at least 12 bytes
    // has bytes 4 to 7 replaced by the size word and bytes 8 to 11 by the frame count. These are
    // the same words source_load reads as size_field and frame_count.
    const uint32_t got = g_file_read_header(input, offset, dest, size);
    if (offset == 0 && got >= 12) {
        put32(static_cast<uint8_t*>(dest) + 4, g_patched_size);
        put32(static_cast<uint8_t*>(dest) + 8, g_patched_frames);
    }
    return got;
}

int patched_open(FileInput* input, const void* source, uint32_t open_flags)
{
    // On failure it returns 0 without hooking. Otherwise it keeps the library's read_header to
    // call and puts the patched one in its place.
    if (!fin_open(input, source, open_flags))
        return 0;
    g_file_read_header = input->read_header;
    input->read_header = patched_read_header;
    return 1;
}

} // namespace

std::vector<uint64_t> KivoSource::track_bytes() const
{
    // Walks each complete frame as a run of length-prefixed blocks, one per track in order, adding
    // 4 plus the length to that track. A length that would pass the frame end is cut to what is
    // left. Example: a 20-byte frame with lengths 6 and 6 gives 10 to each of two tracks. A named
    // file that cannot be opened gives all zeros.
    std::vector<uint64_t> bytes(track_ids.size(), 0);
    PlatFile f = name == "-" ? PLAT_NO_FILE : plat_file_open_read(name.c_str());
    if (name != "-" && f == PLAT_NO_FILE)
        return bytes;
    for (uint32_t i = 0; i < complete_frames; i++) {
        uint64_t at = offset(i);
        const uint64_t end = offset(i + 1);
        for (size_t t = 0; t < bytes.size() && at + 4 <= end; t++) {
            uint8_t word[4];
            if (f == PLAT_NO_FILE)
                std::memcpy(word, image.data() + at, 4);
            else if (!plat_file_seek(f, at) || plat_file_read(f, word, 4) != 4)
                break;
            const uint64_t n = std::min<uint64_t>(get32(word), end - at - 4);
            bytes[t] += 4 + n;
            at += 4 + n;
        }
    }
    plat_file_close(f);
    return bytes;
}

bool source_load(const std::string& name, KivoSource* src)
{
    // Returns false only when the file or standard input cannot be read. A missing signature, an
    // impossible header or short tables still return true with tables left false, and the later
    // open reports the problem.
    src->name = name;
    if (name == "-") {
        plat_std_binary();
        if (!plat_read_stdin(&src->image)) {
            std::fprintf(stderr, "kivo: standard input: Error opening file. (%s)\n", plat_error_text());
            return false;
        }
        src->file_size = src->image.size();
        src->memory = {src->image.data(), src->image.size()};
    } else {
        PlatFile f = plat_file_open_read(name.c_str());
        if (f == PLAT_NO_FILE) {
            std::fprintf(stderr, "kivo: %s: Error opening file. (%s)\n", name.c_str(), plat_error_text());
            return false;
        }
        const int64_t size = plat_file_size(f);
        plat_file_close(f);
        src->file_size = size > 0 ? static_cast<uint64_t>(size) : 0;
    }

    uint8_t h[STREAM_HEADER_SIZE];
    if (!read_at(*src, 0, h, sizeof h) || std::memcmp(h, "KIV", 3) != 0)
        return true; // the open says what is wrong
    src->revision = static_cast<char>(h[3]);
    src->size_field = get32(h + 4);
    src->frame_count = get32(h + 8);
    const uint32_t index_count = get32(h + 16);
    src->width = get32(h + 20);
    src->height = get32(h + 24);
    src->rate_num = get32(h + 28);
    src->rate_den = get32(h + 32);
    src->file_flags = get32(h + 36);
    const uint32_t tracks = get32(h + 40);
    // The header is left unused when there are no frames, when the index is shorter than the frame
    // count, when a rate part or a side is zero, or when there are more than 2^24 - 1 tracks; that
    // track limit keeps 3 * tracks within uint32_t.
    if (src->frame_count == 0 || index_count < src->frame_count || tracks > 0x00FFFFFFu || src->rate_num == 0 ||
        src->rate_den == 0 || src->width == 0 || src->height == 0)
        return true;

    // After the header come three arrays of tracks words (sizes, flags and ids), then an index of
    // index_count + 1 words. Example: 2 tracks and 100 index entries put the index 24 bytes after
    // the header and end the tables 404 bytes after that.
    const uint64_t index_at = STREAM_HEADER_SIZE + 12ull * tracks;
    const uint64_t tables_end = index_at + 4ull * (static_cast<uint64_t>(index_count) + 1);
    if (tables_end > src->file_size) {
        // A file cut inside the tables records where it was cut, for the message; tables stays
        // false.
        src->cut_in_tables = index_at > src->file_size ? "its audio track table" : "its frame index";
        return true;
    }
    std::vector<uint32_t> arrays;
    // Only frame_count + 1 index words are read, although the index holds index_count + 1.
    if (!read_words(*src, STREAM_HEADER_SIZE, 3 * tracks, &arrays) ||
        !read_words(*src, index_at, src->frame_count + 1, &src->index))
        return true;
    src->track_sizes.assign(arrays.begin(), arrays.begin() + tracks);
    src->track_flags.assign(arrays.begin() + tracks, arrays.begin() + 2 * tracks);
    src->track_ids.assign(arrays.begin() + 2 * tracks, arrays.end());
    src->tables = true;

    uint32_t complete = 0;
    // Frames count as complete while the offsets do not go backwards and the next offset lies
    // within the file. The first frame that fails ends the count, so a file cut mid-frame keeps
    // every frame before it.
    while (complete < src->frame_count && src->offset(complete + 1) >= src->offset(complete) &&
           src->offset(complete + 1) <= src->file_size)
        complete++;
    src->complete_frames = complete;

    const uint64_t luma = static_cast<uint64_t>(src->width) * src->height;
    // Luma samples plus two chroma planes of half width and half height, rounded up. Example:
    // 1920x1080 gives 2073600 + 2 * 960 * 540 = 3110400 bytes.
    const uint64_t picture = luma + 2 * (((src->width + 1ull) / 2) * ((src->height + 1ull) / 2));
    char why[160] = "";
    // Nothing is refused here; the reason is only recorded in implausible. The file size is taken
    // as at least 1 so the division and comparison hold for an empty file. Example: a 1920x1080
    // header in a file of 759 bytes or less exceeds 4096 times the file size.
    if (src->width > kLargestSide || src->height > kLargestSide)
        std::snprintf(why, sizeof why, "a picture of %ux%u is larger than any display", src->width, src->height);
    else if (picture > kLargestExpansion * std::max<uint64_t>(src->file_size, 1))
        std::snprintf(why, sizeof why, "each %ux%u picture would be %llu times larger than the whole file",
                      src->width, src->height,
                      static_cast<unsigned long long>(picture / std::max<uint64_t>(src->file_size, 1)));
    src->implausible = why;
    return true;
}

VideoStream* source_open(KivoSource* src, uint32_t open_flags)
{
    // Only a cut file with at least one complete frame is shortened. The library sees it end at
    // offset(complete_frames), with the size word end - 8 and the frame count complete_frames.
    const bool cut = src->truncated() && src->complete_frames > 0;
    const uint32_t end = cut ? src->offset(src->complete_frames) : 0;
    VideoStream* s = nullptr;
    if (src->name == "-") {
        if (cut) {
            // For standard input, the header in image itself is rewritten before the memory open.
            put32(src->image.data() + 4, end - 8);
            put32(src->image.data() + 8, src->complete_frames);
        }
        s = stream_open(&src->memory, open_flags | OPEN_FROM_MEMORY);
    } else if (cut) {
        // The globals are set before the open, because patched_read_header reads them while the
        // library reads the header.
        g_patched_frames = src->complete_frames;
        g_patched_size = end - 8;
        stream_overrides()->input_open = patched_open;
        s = stream_open(src->name.c_str(), open_flags | OPEN_CUSTOM_INPUT);
    } else {
        s = stream_open(src->name.c_str(), open_flags);
    }
    if (!s)
        std::fprintf(stderr, "kivo: %s: %s\n", src->name == "-" ? "standard input" : src->name.c_str(),
                     stream_error_text());
    return s;
}

namespace {

// The source as the public interface's reader.
struct SourceReader {
    const KivoSource* src;
    PlatFile file;              // PLAT_NO_FILE for standard input
    uint64_t size;              // where the video ends for the library
    uint32_t patched_size = 0;  // a cut-short file's header words, else 0
    uint32_t patched_frames = 0;
};

int64_t source_reader_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    // Reads are clipped at size, so a cut file ends after its last complete frame; a read at or
    // past that end gives 0, and a seek or read failure gives -1.
    const SourceReader& r = *static_cast<SourceReader*>(user);
    if (offset >= r.size)
        return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, r.size - offset));
    if (r.file == PLAT_NO_FILE) {
        std::memcpy(buffer, r.src->image.data() + offset, size);
    } else {
        if (!plat_file_seek(r.file, offset))
            return -1;
        const int64_t got = plat_file_read(r.file, buffer, size);
        if (got < 0)
            return -1;
        // A short read shrinks size, so the patch below never writes past the bytes actually read.
        size = static_cast<size_t>(got);
    }
    if (r.patched_frames) {
        // The size and frame-count words, bytes 4 to 11, wherever this read meets them.
        uint8_t words[12] = {};
        put32(words + 4, r.patched_size);
        put32(words + 8, r.patched_frames);
        // Patches wherever the read overlaps bytes 4 to 11. Example: a 10-byte read at offset 6
        // gets bytes 6 to 11 of words in buffer[0] to buffer[5].
        for (uint64_t at = std::max<uint64_t>(offset, 4); at < 12 && at < offset + size; at++)
            static_cast<uint8_t*>(buffer)[at - offset] = words[at];
    }
    return static_cast<int64_t>(size);
}

int64_t source_reader_size(void* user)
{
    return static_cast<int64_t>(static_cast<SourceReader*>(user)->size);
}

void source_reader_close(void* user)
{
    // The reader owns r and frees it here, together with its file handle.
    SourceReader* r = static_cast<SourceReader*>(user);
    if (r->file != PLAT_NO_FILE)
        plat_file_close(r->file);
    delete r;
}

} // namespace

KivoVideo* source_open_video(KivoSource* src, uint32_t option_flags)
{
    // Opens through the public KivoVideo interface with a SourceReader that the library owns from
    // kivo_open_reader on. It returns null after printing the reason: either this open's failure
    // or the library's message in why.
    const char* shown = src->name == "-" ? "standard input" : src->name.c_str();
    SourceReader* r = new SourceReader{src, PLAT_NO_FILE, src->file_size};
    if (src->name != "-") {
        r->file = plat_file_open_read(src->name.c_str());
        if (r->file == PLAT_NO_FILE) {
            std::fprintf(stderr, "kivo: %s: Error opening file. (%s)\n", shown, plat_error_text());
            // Freed here because the library never received it.
            delete r;
            return nullptr;
        }
    }
    // The same cut as in source_open: the reader's size ends at the last complete frame, and the
    // header words are patched on every read that meets them.
    if (src->truncated() && src->complete_frames > 0) {
        r->size = src->offset(src->complete_frames);
        r->patched_size = static_cast<uint32_t>(r->size - 8);
        r->patched_frames = src->complete_frames;
    }
    const KivoReader reader{source_reader_read, source_reader_size, source_reader_close, r};
    char why[512] = "";
    KivoOptions options{};
    options.flags = option_flags;
    // The tool judges headers itself (implausible ones are reported, or
    // decoded with --force).
    options.max_pixels = UINT64_MAX;
    // The library writes its error message into why, at most sizeof why bytes.
    options.error_text = why;
    options.error_text_size = sizeof why;
    KivoVideo* video = nullptr;
    if (kivo_open_reader(&reader, &options, &video) != KIVO_OK) // the reader is closed either way
        std::fprintf(stderr, "kivo: %s: %s\n", shown, why);
    return video;
}
