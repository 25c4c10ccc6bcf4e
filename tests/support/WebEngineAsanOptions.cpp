// Sanitizer defaults for test programs that create and destroy browser views.
//
// The browser engine frees some of its own objects with a sized delete whose
// size is that of a base class, and keeps objects of its own (and of the font
// and device libraries it loads) alive past the end of the program. Those
// reports lie wholly inside these libraries, so the size check is switched
// off and their leaks are suppressed, for these programs only. Every other
// check stays on; ASAN_OPTIONS and LSAN_OPTIONS still override the defaults
// key by key. A leak whose allocating stack passes through our own code and
// none of these libraries is still reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n";
}
#endif
