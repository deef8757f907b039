// One copy of the display fault switches for every backend: a test sets them
// through display.h whatever system it runs on.
#include "platform/display_faults.h"

namespace {

PlatDisplayFaults g_faults = {};
PlatPixelFormat g_fault_format = {}; // the caller's format, kept past its lifetime

} // namespace

void plat_display_set_faults(const PlatDisplayFaults* faults)
{
    g_faults = faults ? *faults : PlatDisplayFaults{};
    if (faults && faults->primary_format) {
        g_fault_format = *faults->primary_format;
        g_faults.primary_format = &g_fault_format;
    }
}

PlatDisplayFaults& plat_display_faults()
{
    return g_faults;
}
