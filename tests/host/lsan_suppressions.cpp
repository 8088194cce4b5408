// Open CASCADE (and fontconfig, below the renderer the picture tests use) keep process-wide
// caches that they never free; the leak checker of the sanitizer build is told to look past
// allocations made inside their libraries, quietly.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\nleak:libfontconfig\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
