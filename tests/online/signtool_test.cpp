// The signing tool of scripts/ makes an update that the program trusts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "online/core/updatecheck.h"

namespace fs = std::filesystem;

namespace {

// Runs the command through popen and collects its standard output line by line; a failed popen
// gives an empty string, and a nonzero status from pclose puts "FAILED: " before the output, which
// is the marker the callers search for.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int rc = ::pclose(p);
  return rc == 0 ? out : "FAILED: " + out;
}

// Binary mode keeps the CR LF line ends of the written files exactly as given.
void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

}  // namespace

TEST(SignTool, SignedFolderIsTrustedAndAChangeIsNot) {
  // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array rather than a
  // string literal.
  char tmpl[] = "/tmp/qxsign.XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  fs::path upd = dir / "upd";
  fs::create_directories(upd);
  write(upd / "version.inf", "[VersionInfo]\r\nThisVersion=4.2.002\r\nMinRequired=4.0.0\r\n");
  write(upd / "qxproup.exe", "#!/bin/sh\nexit 0\n");
  write(upd / "neu.dat", std::string(3000, 'x'));
  const std::string tool = std::string(QX_SOURCE_DIR) + "/scripts/sign-update.sh";
  // genkey prints the key on standard output; the trailing line breaks are removed before the key
  // is handed to verifyUpdateFolder.
  std::string key = run(tool + " genkey " + (dir / "key.pem").string());
  ASSERT_EQ(key.find("FAILED"), std::string::npos) << key;
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  std::string out = run(tool + " sign " + upd.string() + " " + (dir / "key.pem").string());
  ASSERT_EQ(out.find("FAILED"), std::string::npos) << out;

  std::ifstream in(upd / "filelist.inf", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string list = ss.str();
  EXPECT_NE(list.find("neu.dat;3000\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("SHA256 (version.inf) = "), std::string::npos) << list;

  auto v = qx::online::update::verifyUpdateFolder(upd.string(), key);
  EXPECT_TRUE(v.trusted) << v.reason;

  // The new content has the same 3000 bytes but different characters, so only a check of the
  // content, not the size, can turn the verdict to untrusted.
  write(upd / "neu.dat", std::string(3000, 'y'));
  EXPECT_FALSE(qx::online::update::verifyUpdateFolder(upd.string(), key).trusted);
  // Signing again keeps the list's entries and takes the new bytes.
  out = run(tool + " sign " + upd.string() + " " + (dir / "key.pem").string());
  EXPECT_TRUE(qx::online::update::verifyUpdateFolder(upd.string(), key).trusted);
  // A name outside the folder is refused, and nothing is signed.
  write(upd / "filelist.inf", "../evil;1\r\n");
  // "2>&1" brings the tool's error text into the captured output, and rfind at position 0 checks
  // that the output begins with FAILED.
  out = run(tool + " sign " + upd.string() + " " + (dir / "key.pem").string() + " 2>&1");
  EXPECT_EQ(out.rfind("FAILED", 0), 0u) << out;
  fs::remove_all(dir);
}
