// libFuzzer target: the index reader on arbitrary file contents.
// Opens the bytes as a .cdx file and walks, steps and seeks in every tag,
// with both key kinds. Any result is fine; a crash, a sanitizer report or
// a hang is not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/xbase/cdx_index.h"

using namespace qx::xbase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qx_fuzz_cdx_" + std::to_string(getpid()) + ".cdx";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  CdxIndex idx;
  idx.file().setLockTimeout(10);
  const CdxStatus opened = idx.open(path, true);
  ::unlink(path.c_str());
  if (opened != CdxStatus::Ok) return 0;
  const std::string probe(reinterpret_cast<const char*>(data), size < 6 ? size : 6);
  for (int t = 0; t < static_cast<int>(idx.tags().size()) && t < 16; ++t) {
    idx.setKind(idx.tags()[t].name, t % 2 ? CdxKeyKind::Binary : CdxKeyKind::Character);
    std::vector<CdxEntry> all;
    idx.readAll(t, all);
    std::optional<CdxEntry> e;
    idx.first(t, e);
    for (int i = 0; i < 64 && e; ++i) idx.step(t, *e, true, e);
    idx.last(t, e);
    for (int i = 0; i < 64 && e; ++i) idx.step(t, *e, false, e);
    idx.lowerBound(t, probe, false, e);
    idx.upperBound(t, probe, true, e);
    std::vector<std::uint32_t> recnos;
    idx.readRecnos(t, recnos);
    bool found = false;
    if (!all.empty()) idx.contains(t, all.front(), found);
  }
  return 0;
}
