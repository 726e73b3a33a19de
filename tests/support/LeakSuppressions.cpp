// Linked into every test program.
//
// fontconfig and Pango (also used by librsvg for text) keep process-wide caches: font lists,
// parsed configuration, per-thread font-map data freed lazily. LeakSanitizer reports them at
// exit. They are not ours; leaks of our own objects have no such library frame at the
// allocation site.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangocairo-1.0.so\n";
}
