// KeptAddress: the address of a thread-local object, for a caller to keep while it works on it.
#pragma once

namespace zelk {

// A shared library reaches a thread-local object through a call, and the compiler would rather
// make that call again at each use than keep the address in a register; the empty asm hides
// where the address came from, so that it is kept.
template <class T> T& KeptAddress(T& object) noexcept
{
    T* address = &object;
#if defined(__GNUC__)
    asm("" : "+r"(address));
#endif
    return *address;
}

} // namespace zelk
