/*
 * Checks wav_read against images built by wav_image. Correct files must decode to the right rate,
 * channel count and signed 16-bit samples. Unsupported or broken headers must fail with an error
 * that names the problem. A data length larger than the file must be cut down to the bytes
 * actually present.
 */
#include "audio/wav_format.h"
#include "encoder/audio_wav.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> with_format(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits,
                                 std::vector<uint8_t> pcm)
{
    std::vector<uint8_t> img = wav_image(rate, channels, bits, pcm);
    // Byte 20 is the format tag in the canonical fmt chunk, so this overwrites only the format
    // field.
    img[20] = static_cast<uint8_t>(format);
    return img;
}

std::vector<uint8_t> truncated(std::vector<uint8_t> v, size_t size)
{
    v.resize(size);
    return v;
}

TEST(Wav, ReadsWhatItWrites)
{
    // 16-bit stereo, with an odd-sized chunk before the data to skip.
    std::vector<uint8_t> pcm = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
    std::vector<uint8_t> img = wav_image(22050, 2, 16, pcm);
    // A size of 3 is followed by one pad byte, and the chunk is inserted at offset 36, where the
    // data chunk header starts. The reader must round the odd size up to 4 to reach the data.
    const uint8_t extra[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    img.insert(img.begin() + 36, extra, extra + sizeof extra);
    WavAudio a;
    std::string err;
    ASSERT_TRUE(wav_read(img, &a, &err)) << err;
    EXPECT_EQ(a.rate, 22050u);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.samples, (std::vector<int16_t>{1, -1, -32768, 32767}));

    // 8-bit mono: unsigned samples around 128.
    ASSERT_TRUE(wav_read(wav_image(8000, 1, 8, {0, 128, 255}), &a, &err)) << err;
    // Each unsigned byte has 128 subtracted and is then multiplied by 256: 0 gives -32768, 128
    // gives 0, and 255 gives 127 x 256 = 32512.
    EXPECT_EQ(a.samples, (std::vector<int16_t>{-32768, 0, 32512}));
}

TEST(Wav, RejectsWhatTheEncoderCannotTake)
{
    struct Case {
        std::vector<uint8_t> image;
        const char* says;
    } cases[] = {
        {{'R', 'I', 'F', 'F'}, "RIFF"},
        {with_format(3, 1, 8000, 16, {0, 0}), "integer PCM"},
        {with_format(1, 1, 8000, 24, {0, 0, 0}), "24 bits"},
        {with_format(1, 6, 8000, 16, {0, 0}), "6 channels"},
        {with_format(1, 1, 96000, 16, {0, 0}), "96000"},
        {truncated(wav_image(8000, 1, 16, {}), 30), "fmt"},
    };
    for (const Case& c : cases) {
        WavAudio a;
        std::string err;
        EXPECT_FALSE(wav_read(c.image, &a, &err)) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(Wav, DataLengthIsClippedToTheFile)
{
    std::vector<uint8_t> img = wav_image(8000, 1, 16, {1, 0, 2, 0, 3});
    // Offset 40 is the data length field, which now exceeds the 5 PCM bytes in the file.
    std::memset(img.data() + 40, 0xFF, 4); // a stream that did not know its length
    WavAudio a;
    std::string err;
    ASSERT_TRUE(wav_read(img, &a, &err)) << err;
    // Only whole 16-bit samples are kept, so the odd fifth byte is dropped.
    EXPECT_EQ(a.samples, (std::vector<int16_t>{1, 2}));
}

} // namespace
