// std::bit_cast where the standard library lacks it (emscripten 3.1.6's
// libc++), from the compiler's own built-in, which does the same copy of
// the object's bits. Included before every unit of the page's build.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
