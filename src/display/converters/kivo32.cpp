// KIVO32, KIVO32R, KIVO32A, KIVO32RA: 32-bit pixels, blue or red in the low
// byte, the top byte 0 or the alpha plane's value.
#include "display/converters/family.h"

using namespace conv;

#if defined(KIVO_CONV_SSE2)
#define ST32(r, a) St32<r, a>
#else
#define ST32(r, a) void
#endif

KIVO_CONV_FAMILY(kivo32, (make_rgb<Px32<false, false>, ST32(false, false)>("KIVO32")))
KIVO_CONV_FAMILY(kivo32r, (make_rgb<Px32<true, false>, ST32(true, false)>("KIVO32R")))
KIVO_CONV_FAMILY(kivo32a, (make_rgb<Px32<false, true>, ST32(false, true)>("KIVO32A")))
KIVO_CONV_FAMILY(kivo32ra, (make_rgb<Px32<true, true>, ST32(true, true)>("KIVO32RA")))
