// Loops that the compiler turns into vector code, made a second time for
// x86-64 processors with AVX2 (32 bytes a vector, about half the
// instructions of the 16-byte vectors every x86-64 has) and chosen when
// the program runs.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(YMSCORE_NO_AVX2)
#define YMSCORE_AVX2 1
#define YMSCORE_TARGET_AVX2 gnu::target("avx2")
namespace ymscore {
inline bool hasavx2() { return __builtin_cpu_supports("avx2"); }
}  // namespace ymscore
#endif
