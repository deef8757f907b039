// The Kivo file a command reads, as the tool sees it before the stream opens
// it: read from a name or (for "-") from standard input into memory, with
// the header, track table and frame index looked at first, so that a file
// cut short can be told apart (and its complete frames decoded) and a header
// whose picture cannot be meant is noticed before gigabytes are written.
#pragma once
#include "core/stream.h"
#include "kivo/kivo.h"

#include <cstdint>
#include <string>
#include <vector>

struct KivoSource {
    std::string name;              // as given; "-" is standard input
    std::vector<uint8_t> image;    // the whole file, when read from standard input
    MemoryImage memory{};          // what the stream opens from memory
    uint64_t file_size = 0;        // bytes the file really has
    bool tables = false;           // the header, track table and index are all there and readable

    // From the header (valid when tables is set).
    char revision = 0;
    uint32_t frame_count = 0, width = 0, height = 0, rate_num = 0, rate_den = 0, file_flags = 0;
    uint32_t size_field = 0;
    std::vector<uint32_t> track_sizes, track_flags, track_ids;
    std::vector<uint32_t> index;   // frame_count + 1 entries

    // Frames whose packets lie wholly inside the file; less than frame_count
    // when the file was cut short.
    uint32_t complete_frames = 0;
    bool truncated() const { return tables && complete_frames < frame_count; }
    // Why the header's picture size cannot be meant, or "".
    std::string implausible;
    // Where the file ends, when it was cut short before its first frame ("" otherwise).
    std::string cut_in_tables;

    uint32_t offset(uint32_t i) const { return index[i] & ~1u; }
    // The bytes each audio track takes in the complete frames (its length
    // words included), read from the packets' track words.
    std::vector<uint64_t> track_bytes() const;
};

// Reads the file (or standard input) far enough to fill *src. False with the
// open's text and the system's reason printed when it cannot be opened or read.
bool source_load(const std::string& name, KivoSource* src);

// Opens the stream on the source: only its complete frames when it was cut
// short (the stream then sees a file that ends after the last complete
// frame). Null with the open's text printed on failure.
VideoStream* source_open(KivoSource* src, uint32_t open_flags);

// The same through the public interface (the tool is the library's first
// user): the source is handed over as the caller's reader, with a cut-short
// file's header made to end after its last complete frame, as above. Reads
// happen on the caller's thread. Null with the open's reason printed on
// failure.
KivoVideo* source_open_video(KivoSource* src, uint32_t option_flags);
