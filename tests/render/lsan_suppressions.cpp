// fontconfig, below cairo, keeps process-wide caches that it never frees; the leak checker of the
// sanitizer build is told to look past allocations made inside it, quietly.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
