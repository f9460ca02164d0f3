// The bits of one object read as another type of the same size, as
// std::bit_cast reads them: written on the compiler's built-in, since not
// every standard library the core is built with has std::bit_cast (the
// WebAssembly build's lacks it).
#pragma once

#include <type_traits>

namespace huespiral {

template <class To, class From>
constexpr To bitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "the two types have one size");
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>, "plain bits");
    return __builtin_bit_cast(To, from);
}

} // namespace huespiral
