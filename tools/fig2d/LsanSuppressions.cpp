// Open CASCADE keeps process-wide caches and registries that it never frees, and so does
// fontconfig below cairo; the leak checker of the sanitizer build is told to look past
// allocations made inside those libraries, quietly.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\nleak:libfontconfig\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
