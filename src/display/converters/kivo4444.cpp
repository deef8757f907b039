// KIVO4444: the 4-4-4 layout with the alpha's top nibble in bits 12-15.
#include "display/converters/family.h"

using namespace conv;

#if defined(KIVO_CONV_SSE2)
KIVO_CONV_FAMILY(kivo4444, (make_rgb<Px16<4>, St16<4>>("KIVO4444")))
#else
KIVO_CONV_FAMILY(kivo4444, (make_rgb<Px16<4>, void>("KIVO4444")))
#endif
