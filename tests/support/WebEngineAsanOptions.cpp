// AddressSanitizer defaults for test programs that create and destroy browser
// views. The browser engine frees some of its own objects with a sized delete
// whose size is that of a base class; the report lies wholly inside the
// engine's library, so the size check is switched off for these programs
// only. Every other check stays on, and ASAN_OPTIONS still overrides these
// defaults key by key.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
