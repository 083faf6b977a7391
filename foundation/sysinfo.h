// Facts about the running system for the error log and the protocols.
#pragma once

#include <string>

namespace qx {

// The operating system's name and version as one text
// ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0").
std::string osText();
// Processor type number in the Windows numbering (8664 for x86-64,
// 586 for 32-bit x86, 0xAA64 for 64-bit ARM, 0 otherwise).
unsigned processorType();
// Total and available main memory in bytes (0 when unknown).
unsigned long long totalMemory();
unsigned long long availableMemory();

// Full path of the running program. setProgramPath overrides it (the
// start sequence or a test may name another).
std::string programPath();
void setProgramPath(std::string path);

}  // namespace qx
