// What the fuzzing harnesses share: a fault stops the run with a message, and the limits under
// which they load their inputs (small, so that one input costs little).
#pragma once

#include <zelservices/platform/storage/ContentFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zelfuzz {

// Reports the fault and aborts, which libFuzzer records as a crash with the input that caused it.
[[noreturn]] inline void Fault(const std::string& what)
{
    std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
    std::abort();
}

inline void Check(bool holds, const std::string& what)
{
    if (!holds)
        Fault(what);
}

// Inputs are at most a few hundred kilobytes; the depth and entry bounds keep a reading cheap.
inline zelk::ContentFileLimits InputLimits()
{
    zelk::ContentFileLimits limits;
    limits.max_bytes = 1 << 20;
    limits.max_depth = 4096;
    limits.max_entries = 1 << 16;
    return limits;
}

// The input read as a content file under InputLimits, or empty when it is not one.
inline zelk::SmartPtr<zelk::SerializedContentElement> LoadInput(const std::uint8_t* data, std::size_t size)
{
    zelk::SmartPtr<zelk::SerializedContentElement> tree;
    zelk::LoadContentText(std::string_view(reinterpret_cast<const char*>(data), size), tree, InputLimits());
    return tree;
}

} // namespace zelfuzz
