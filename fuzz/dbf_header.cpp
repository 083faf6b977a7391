// Fuzz target: DBF and FPT readers. The input is a DBF file and an FPT
// file: the first two bytes give the DBF part's length, the rest is the FPT.
// Every header, field and memo pointer is read, walked and written once,
// then the table is packed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/xbase/memo.h"
#include "platform/xbase/table.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = base + "/qxfuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    static char removeAtExit[256];
    std::snprintf(removeAtExit, sizeof removeAtExit, "%s", templ.c_str());
    std::atexit([] { std::filesystem::remove_all(removeAtExit); });
    return templ;
  }();
  return dir;
}

void put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::xbase;
  if (size < 2) return 0;
  std::size_t dbfLen = (std::size_t(data[0]) << 8) | data[1];
  data += 2;
  size -= 2;
  if (dbfLen > size) dbfLen = size;

  DbfHeader header;
  (void)Table::parseHeader(std::string_view(reinterpret_cast<const char*>(data), dbfLen), dbfLen, &header);
  std::uint32_t nextFree = 0, blockSize = 0;
  (void)MemoFile::parseHeader(std::string_view(reinterpret_cast<const char*>(data + dbfLen), size - dbfLen),
                              size - dbfLen, &nextFree, &blockSize);

  const std::string dbf = folder() + "/t.dbf";
  const std::string fpt = folder() + "/t.fpt";
  put(dbf, data, dbfLen);
  put(fpt, data + dbfLen, size - dbfLen);

  Table t;
  if (!t.open(dbf).ok()) return 0;
  Value v;
  int visited = 0;
  for (Status s = t.goTop(); s.ok() && !t.eof() && visited < 64; s = t.skip(), ++visited)
    for (int i = 0; i < t.fieldCount(); ++i) (void)t.fieldGet(i, &v);
  (void)t.goBottom();
  (void)t.skip(-1);
  if (!t.readOnly() && t.recCount() > 0) {
    (void)t.goTo(1);
    for (int i = 0; i < t.fieldCount(); ++i) {
      switch (t.fields()[static_cast<std::size_t>(i)].type) {
        case 'M': (void)t.fieldPut(i, Value(std::string(100, 'm'))); break;
        case 'N': (void)t.fieldPut(i, Value(1.5)); break;
        case 'C': (void)t.fieldPut(i, Value(std::string("x"))); break;
        default: break;
      }
      (void)t.fieldGet(i, &v);
    }
  }
  if (!t.readOnly()) {
    std::uint32_t recno = 0;
    (void)t.append(&recno);
    if (t.recCount() > 1) (void)t.setDeleted(1, true);
    (void)t.close();  // a failed write-back shows again at the next open
    if (t.open(dbf, {.exclusive = true}).ok()) {
      PackResult packed;
      (void)t.pack(&packed);
      (void)t.goTop();
    }
  }
  return 0;
}
