/*
 * Reads and writes YUV4MPEG2 streams through stdio. y4m_read_header takes the single header line,
 * splits it into tag-value fields and fills the reader. It rejects malformed numbers, zero rates,
 * layouts other than 4:2:0 or mono, and sizes out of range. y4m_read_frame then uses the stored
 * size and mono flag to read one FRAME line and the raw planes; both readers go through read_line,
 * which caps line length. The writers emit the same layout from planes of any pitch, one row at a
 * time.
 */
#include "encoder/y4m.h"

#include <cstdlib>
#include <cstring>

namespace {

// Header and frame lines are short; anything longer is not a Y4M stream.
constexpr size_t MAX_LINE = 1024;

// Returns 1 for a line ended by a newline (not stored), 0 for end of file before any byte, and -1
// for a line over MAX_LINE or one cut off by end of file.
int read_line(std::FILE* f, std::string* line)
{
    line->clear();
    for (;;) {
        int c = std::fgetc(f);
        if (c == EOF)
            return line->empty() ? 0 : -1;
        if (c == '\n')
            return 1;
        if (line->size() >= MAX_LINE)
            return -1;
        line->push_back(static_cast<char>(c));
    }
}

bool parse_u32(const char* s, uint32_t* out, const char** end)
{
    // At least one digit is required. The value is checked against 32 bits at each digit, so the
    // 64-bit accumulator never overflows. end points past the last digit, letting callers reject
    // trailing text such as "W12x".
    if (*s < '0' || *s > '9')
        return false;
    uint64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        if (v > 0xffffffffull)
            return false;
        s++;
    }
    *out = static_cast<uint32_t>(v);
    *end = s;
    return true;
}

bool read_exact(std::FILE* f, uint8_t* dest, size_t size)
{
    // A zero size skips fread, so a mono frame's empty chroma vectors are never read into.
    return size == 0 || std::fread(dest, 1, size, f) == size;
}

} // namespace

int y4m_read_header(Y4mReader* r, std::FILE* file)
{
    r->file = file;
    // Every field is reset, so a reused reader keeps nothing from an earlier stream; without a C
    // field, the stream counts as 4:2:0.
    r->width = r->height = r->rate_num = r->rate_den = 0;
    r->mono = false;
    r->interlace = 'p';
    std::string line;
    // The magic must be followed by a space.
    if (read_line(file, &line) != 1 || line.compare(0, 10, "YUV4MPEG2 ") != 0) {
        r->error = "input is not a YUV4MPEG2 stream";
        return 0;
    }
    const char* p = line.c_str() + 10;
    bool have_w = false, have_h = false;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        // A field's tag is its first character, and its value runs to the next space.
        const char tag = *p++;
        const char* end = p;
        while (*end && *end != ' ')
            end++;
        const std::string value(p, end);
        const char* vend = nullptr;
        switch (tag) {
        case 'W':
            // A later W or H field overrides an earlier one, and a bad value clears the flag.
            have_w = parse_u32(p, &r->width, &vend) && vend == end;
            break;
        case 'H':
            have_h = parse_u32(p, &r->height, &vend) && vend == end;
            break;
        case 'F':
            if (!parse_u32(p, &r->rate_num, &vend) || *vend != ':' || !parse_u32(vend + 1, &r->rate_den, &vend) ||
                vend != end) {
                r->error = "malformed Y4M frame rate '" + value + "'";
                return 0;
            }
            if (r->rate_num == 0 || r->rate_den == 0) {
                r->error = "Y4M frame rate " + value + " is zero";
                return 0;
            }
            break;
        case 'C':
            if (value == "mono")
                r->mono = true;
            else if (value != "420jpeg" && value != "420" && value != "420mpeg2" && value != "420paldv") {
                r->error = "unsupported Y4M colour layout C" + value + " (only 4:2:0 8-bit and mono)";
                return 0;
            }
            break;
        case 'I':
            // Any value longer than one character is recorded as '?'; the interlace mode is
            // stored, not checked.
            r->interlace = value.size() == 1 ? value[0] : '?';
            break;
        default: // aspect, comments: irrelevant to the encoder
            break;
        }
        p = end;
    }
    if (!have_w || !have_h) {
        r->error = "Y4M header lacks a valid W or H field";
        return 0;
    }
    if (r->width == 0 || r->height == 0 || r->width > Y4M_MAX_SIDE || r->height > Y4M_MAX_SIDE) {
        r->error = "picture size " + std::to_string(r->width) + "x" + std::to_string(r->height) +
                   " is out of range (1 to " + std::to_string(Y4M_MAX_SIDE) + ")";
        return 0;
    }
    return 1;
}

int y4m_read_frame(Y4mReader* r, Y4mFrame* frame)
{
    std::string line;
    // 0 means the stream ended cleanly between frames.
    const int got = read_line(r->file, &line);
    if (got == 0)
        return 0;
    // Accepts "FRAME" alone, or followed by a space and parameters, which are ignored.
    if (got < 0 || line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        r->error = "malformed Y4M frame header";
        return -1;
    }
    const size_t luma = static_cast<size_t>(r->width) * r->height;
    // Chroma sides round up: a 5 x 3 picture has 15 luma samples and 3 x 2 = 6 samples per chroma
    // plane.
    const size_t chroma = static_cast<size_t>((r->width + 1) / 2) * ((r->height + 1) / 2);
    frame->y.resize(luma);
    frame->cb.resize(r->mono ? 0 : chroma);
    frame->cr.resize(r->mono ? 0 : chroma);
    if (!read_exact(r->file, frame->y.data(), luma) || !read_exact(r->file, frame->cb.data(), frame->cb.size()) ||
        !read_exact(r->file, frame->cr.data(), frame->cr.size())) {
        r->error = "truncated Y4M frame";
        return -1;
    }
    return 1;
}

int y4m_write_header(std::FILE* file, uint32_t width, uint32_t height, uint32_t rate_num, uint32_t rate_den,
                     bool mono)
{
    // fprintf's positive character count becomes 1 and an error becomes 0; the stream is always
    // declared progressive with square pixels.
    return std::fprintf(file, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 %s\n", width, height, rate_num, rate_den,
                        mono ? "Cmono" : "C420jpeg") > 0;
}

int y4m_write_frame(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* y, size_t y_pitch,
                    const uint8_t* cb, const uint8_t* cr, size_t c_pitch)
{
    if (std::fputs("FRAME\n", file) < 0)
        return 0;
    // Rows are written one by one, so the pitch may exceed the width.
    for (uint32_t row = 0; row < height; row++)
        if (std::fwrite(y + row * y_pitch, 1, width, file) != width)
            return 0;
    // A null cb or cr ends the frame after the luma.
    if (!cb || !cr)
        return 1;
    const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (const uint8_t* plane : {cb, cr})
        for (uint32_t row = 0; row < ch; row++)
            if (std::fwrite(plane + row * c_pitch, 1, cw, file) != cw)
                return 0;
    return 1;
}
