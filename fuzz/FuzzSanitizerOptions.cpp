// Linked into every fuzz executable. A fuzz run frees millions of blocks; with the address
// checker's default 256 MB quarantine each allocation lands on fresh pages, and the default
// fill writes up to 4 KB into each new block, which together cost most of a run's time. A
// 16 MB quarantine still holds far more than one input frees, so a use after free within an
// input is caught as before. Options set in ASAN_OPTIONS still win.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:max_malloc_fill_size=0";
}
