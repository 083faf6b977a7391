// Fontconfig keeps its configuration until the process ends, and LeakSanitizer
// would report it; leaks of our own are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
