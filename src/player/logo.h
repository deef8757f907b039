// The logo video shown after the last video: a small Kivo file built into the
// program (generated at build time by make_logo with our own encoder).
#pragma once
#include <cstddef>

extern const unsigned char kivo_logo_data[];
extern const size_t kivo_logo_size;
