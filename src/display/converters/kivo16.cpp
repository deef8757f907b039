// KIVO16: 16-bit pixels of the layout yuv_tables_init was last asked for
// (codes 7-12; 4444 and 5551 without an alpha plane leave the top bits 0).
#include "display/converters/family.h"

using namespace conv;

#if defined(KIVO_CONV_SSE2)
KIVO_CONV_FAMILY(kivo16, (make_rgb<Px16<0>, St16<0>>("KIVO16")))
#else
KIVO_CONV_FAMILY(kivo16, (make_rgb<Px16<0>, void>("KIVO16")))
#endif
