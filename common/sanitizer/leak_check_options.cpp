// Leak-check settings of the sanitizer build's programs (linked into each
// executable of that build only; ASAN_OPTIONS/LSAN_OPTIONS still override).
//
// The GCC 12 runtime records the dynamic TLS block of each library a thread
// touches through __tls_get_addr and scans it at exit. For a block at page
// offset 16 it assumes the layout of glibc 2.19..2.24 and reads the 16 bytes
// before it as {start, size}; since glibc 2.25 the block comes from malloc, so
// those bytes are the allocator's chunk header and the leak check walks a
// garbage range and dies ("Tracer caught signal 11"). Whether it happens
// depends only on where malloc places the block, so any change of the heap's
// layout can bring it on once a library with TLS is loaded with dlopen (the
// cloud client's libcurl and what it pulls in).
// Without the interception nothing is lost: the blocks are heap chunks the
// dynamic linker allocated, which the check counts as reachable and scans
// (use_ld_allocations), so what they point to is not reported either.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "intercept_tls_get_addr=0";
}
