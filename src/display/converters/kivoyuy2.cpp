// KIVOYUY2 and KIVOUYVY: packed 4:2:2, no colour tables involved.
#include "display/converters/family.h"

using namespace conv;

KIVO_CONV_FAMILY(kivoyuy2, (make_422<false>("KIVOYUY2")))
KIVO_CONV_FAMILY(kivouyvy, (make_422<true>("KIVOUYVY")))
