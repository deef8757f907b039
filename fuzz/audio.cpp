// Fuzz target: one audio packet body decoded by every decoder geometry (the
// first byte picks rate, channels and kind), twice so the cross-fade runs.
#include "audio/adec.h"
#include "base/mem.h"

#include <cstdint>
#include <vector>

namespace {

void discard(void*, const int16_t*, uint32_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const uint32_t rates[4] = {8000, 22050, 32000, 44100};
    const uint8_t pick = data[0];
    AudioDecoder* dec = adec_open(rates[pick & 3], pick & 4 ? 2 : 1, pick & 8);
    if (!dec)
        return 0;
    // An exactly sized copy, so that any read past the body is caught.
    std::vector<uint8_t> body(data + 1, data + size);
    for (int round = 0; round < 2; round++)
        adec_decode_packet(dec, body.data(), body.size(), 1u << 16, discard, nullptr);
    mem_free(dec);
    return 0;
}
