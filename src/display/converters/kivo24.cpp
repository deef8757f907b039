// KIVO24 and KIVO24R: three bytes a pixel, B G R or R G B.
#include "display/converters/family.h"

using namespace conv;

#if defined(KIVO_CONV_SSE2)
#define ST24(r) St24<r>
#else
#define ST24(r) void
#endif

KIVO_CONV_FAMILY(kivo24, (make_rgb<Px24<false>, ST24(false)>("KIVO24")))
KIVO_CONV_FAMILY(kivo24r, (make_rgb<Px24<true>, ST24(true)>("KIVO24R")))
