// Inverse transforms of the audio decoder: an inverse real DFT and an inverse
// DCT (type III, first term not halved), both in place on single-precision
// floats and built on one complex FFT. Neither scales its output.
//
// The caller owns two work areas and keeps them between calls:
//   work_int:   XFORM_WORK_INTS ints; work_int[0] = 0 before the first call
//               means that no table is built yet.
//   work_float: xform_work_floats(n) floats.
// The first call with a size builds that size's twiddle tables (for both
// transforms, either direction) inside them; later calls with the same n only
// read them. Nothing is allocated; a call may run on any thread, as long as
// no other call uses the same work areas at the same time. n must be a power
// of two between 4 and XFORM_MAX_SIZE; other sizes leave a[] untouched.
//
// The inverses take the SIMD path of the processor while the use-SIMD switch
// is on (cpu_select_mmx); every path gives the same floats.
#pragma once
#include <cstdint>

constexpr uint32_t XFORM_MAX_SIZE = 4096;
constexpr uint32_t XFORM_WORK_INTS = 2;
constexpr uint32_t xform_work_floats(uint32_t n)
{
    return 5 * n / 2 + 8;
}

// a[0] = DC term, a[1] = term at half the sampling rate, a[2k] and a[2k+1] the
// real and imaginary parts of bin k. Result, for 0 <= t < n:
//   (a0 + a1 * cos(pi t)) / 2 + sum_k (re_k cos(2 pi k t / n) + im_k sin(2 pi k t / n)).
void xform_real_inverse(uint32_t n, float* a, int32_t* work_int, float* work_float);

// a[k] <- sum_j a[j] * cos(pi * j * (k + 1/2) / n).
void xform_dct_inverse(uint32_t n, float* a, int32_t* work_int, float* work_float);

// The forward transforms that the two above undo up to a factor: used by the
// audio encoder. xform_real_forward(n, x) gives the layout xform_real_inverse
// reads, scaled so that inverse(forward(x)) = x * n / 2; xform_dct_forward gives
// coefficients whose inverse DCT is x * n / 2. Same work areas as the inverses.
void xform_real_forward(uint32_t n, float* a, int32_t* work_int, float* work_float);
void xform_dct_forward(uint32_t n, float* a, int32_t* work_int, float* work_float);
