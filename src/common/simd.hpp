#pragma once

// The one test of whether the 16-byte kernels (SSE2) can be used: GCC and Clang say so with
// __SSE2__, MSVC with _M_X64, or _M_IX86_FP of 2 on 32-bit x86. Where none holds, each kernel
// takes its byte-by-byte loop, which gives the same answers. Bit positions in the kernels' masks
// are found with std::countr_zero (<bit>), which every compiler has.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORVELLA_SSE2 1
#endif
