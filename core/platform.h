// Small portability helpers shared by every layer.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define FORCE_INLINE inline __attribute__((always_inline))
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#define PREFETCH(p) __builtin_prefetch(p)
#else
#define FORCE_INLINE inline
#define LIKELY(x) (x)
#define UNLIKELY(x) (x)
#define PREFETCH(p) ((void)0)
#endif

// A spinning wait's pause: it lets the processor's other thread run and saves power while a line
// that another processor is about to write is watched.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LURVIK_PAUSE() _mm_pause()
#else
#define LURVIK_PAUSE() ((void)0)
#endif

// Asks for the line at p to be owned for writing (a line another processor holds), without a store
// waiting in the store buffer for it. On x86-64 the instruction is always safe to issue (a processor
// without it treats it as a no-op); elsewhere this is a no-op.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PREFETCH_OWN(p) __asm__ volatile("prefetchw %0" : : "m"(*reinterpret_cast<const char*>(p)))
#else
#define PREFETCH_OWN(p) ((void)0)
#endif
