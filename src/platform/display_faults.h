// The fault switches of plat_display_set_faults as the display backends read
// them. Shared by src/platform/*/display.cpp only.
#pragma once
#include "platform/display.h"

// The switches now in force (all zero unless a test set them); a backend's
// restore clears a lock fault of PLAT_LOCK_LOST here. Main thread only, like
// the rest of the display layer.
PlatDisplayFaults& plat_display_faults();
