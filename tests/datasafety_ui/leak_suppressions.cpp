// Fontconfig keeps its configuration for the life of the process; LeakSanitizer
// reports it when the process ends. Our own leaks are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
