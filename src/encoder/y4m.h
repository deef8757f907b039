// Reading and writing of YUV4MPEG2 streams (8-bit 4:2:0 or monochrome).
//
// The reader takes a stdio stream it does not own (a file or standard input)
// and checks every header field it relies on; a failure leaves a one-line
// text in the reader. The writer emits 4:2:0 frames from planes of any pitch.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Largest picture side accepted anywhere in the encoder: keeps the encoder's
// per-block work memory (about 700 bytes a block) within reason.
constexpr uint32_t Y4M_MAX_SIDE = 4096;

struct Y4mReader {
    std::FILE* file = nullptr; // not owned
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate_num = 0; // 0 when the header has no F field
    uint32_t rate_den = 0;
    bool mono = false;     // Cmono: the frames carry only a Y plane
    char interlace = 'p';  // the I field: p progressive, t or b top or bottom field first, m mixed, ? unknown
    std::string error;     // why the last call failed
};

// A frame as read: Y (width x height), then Cb and Cr ((width+1)/2 x
// (height+1)/2 each) unless the stream is monochrome.
struct Y4mFrame {
    std::vector<uint8_t> y, cb, cr;
};

// Reads and checks the stream header. Returns 0 with reader->error set on a
// malformed header, an unsupported colour layout or a size of 0 or over
// Y4M_MAX_SIDE.
int y4m_read_header(Y4mReader* reader, std::FILE* file);

// Reads the next frame. Returns 1 on a frame, 0 at a clean end of stream, -1
// with reader->error set on a truncated or malformed frame.
int y4m_read_frame(Y4mReader* reader, Y4mFrame* frame);

// Writes a stream header: 4:2:0 ("C420jpeg"), or monochrome ("Cmono").
// Returns 1 on success.
int y4m_write_header(std::FILE* file, uint32_t width, uint32_t height, uint32_t rate_num, uint32_t rate_den,
                     bool mono = false);

// Writes one frame: width x height luma from y (row pitch y_pitch) and the two
// (width+1)/2 x (height+1)/2 chroma planes (row pitch c_pitch), or only the
// luma of a monochrome stream when cb and cr are null. Returns 1 on success.
int y4m_write_frame(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* y, size_t y_pitch,
                    const uint8_t* cb, const uint8_t* cr, size_t c_pitch);
