// SPDX-License-Identifier: MIT
// Included before every source of the WebAssembly build (and of no other build): fills in
// what the C++20 library of emscripten 3.1.6 (libc++ 14) lacks, so that the engine's sources
// compile unchanged. Each stand-in is exact; the engine's tests and the output digests run on
// the WebAssembly build to show that every output byte is the native one.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <type_traits>

#ifndef __EMSCRIPTEN__
#error "web_compat.h is for the WebAssembly build only"
#endif

// fast_float's headers, copied at configure time into an include folder of their own (the
// emscripten sysroot must not see /usr/include).
#include <fast_float/fast_float.h>

namespace std {

#ifndef __cpp_lib_bit_cast
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

// Correctly rounded, as libstdc++'s is (which is fast_float itself since GCC 12). fast_float
// 3 gives an overflow as infinity and an underflow as zero without an error; the engine
// bounds the exponent before it asks and reads both the same way.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format format = chars_format::general) {
  fast_float::chars_format fastFormat = fast_float::chars_format::general;
  if (format == chars_format::scientific) fastFormat = fast_float::chars_format::scientific;
  if (format == chars_format::fixed) fastFormat = fast_float::chars_format::fixed;
  const fast_float::from_chars_result result =
      fast_float::from_chars(first, last, value, fastFormat);
  return {result.ptr, result.ec};
}

// Only the engine's use: scientific notation with a given precision, which musl's printf
// writes exactly (from the binary value, ties to even) as glibc's does.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
  if (format != chars_format::scientific || precision < 0) __builtin_trap();
  // sign, digit, point, digits, "e-308", the terminating zero
  const size_t room = static_cast<size_t>(precision) + 16;
  char small[64];
  char* text = room <= sizeof small ? small : new char[room];
  const int size = snprintf(text, room, "%.*e", precision, value);
  to_chars_result result{last, errc::value_too_large};
  if (size >= 0 && size <= last - first) {
    memcpy(first, text, static_cast<size_t>(size));
    result = {first + size, errc()};
  }
  if (text != small) delete[] text;
  return result;
}

}  // namespace std

// libc++ 14's std::vector has no constexpr constructor, so the two tables of search levels
// cannot be constant-initialized; without the keyword they are initialized at their first
// use, which is the same in a single-threaded worker.
#define constinit
