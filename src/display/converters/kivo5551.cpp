// KIVO5551: the 5-5-5 layout with the alpha's top bit in bit 15.
#include "display/converters/family.h"

using namespace conv;

#if defined(KIVO_CONV_SSE2)
KIVO_CONV_FAMILY(kivo5551, (make_rgb<Px16<1>, St16<1>>("KIVO5551")))
#else
KIVO_CONV_FAMILY(kivo5551, (make_rgb<Px16<1>, void>("KIVO5551")))
#endif
