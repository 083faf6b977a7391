// The online settings dialog, offscreen.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "fixture.h"
#include "online/core/staging.h"
#include "online/inetupdate.h"
#include "foundation/ui/help.h"
#include "online/setup.h"
#include "platform/gui/command.h"
#include "platform/win/regstore.h"
#include "platform/win/text.h"

using namespace onlinetest;
using qx::online::SETUP;

namespace {

class SetupTest : public OnlineFixture {
 public:
  fs::path ini() const { return settings / "QXProjekt.ini"; }
  fs::path lanbox() const { return settings / "LANBOX_PC.INI"; }
  void setBrowserProxy(int enable, const std::string& server) {
    namespace reg = qx::win::reg;
    const char* k = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    reg::setValue(reg::HKEY_CURRENT_USER, k, "ProxyEnable", reg::RegValue::dword(static_cast<std::uint32_t>(enable)));
    reg::setValue(reg::HKEY_CURRENT_USER, k, "ProxyServer", reg::RegValue::text(server));
  }
  // Opens the dialog through the menu's class name and lets `drive` work it.
  void open(const std::function<void(SETUP&)>& drive) {
    qx::gui::DialogAnswererScope scope([&](qx::gui::Dialog& d) { drive(dynamic_cast<SETUP&>(d)); });
    qx::online::registerOnlineClasses();
    ASSERT_TRUE(qx::gui::ClassRegistry::create("SETUP", nullptr));
  }
  // Runs one of the proxy buttons on an edit holding `edit`, answering the
  // question with `answer` (0: not expected): the edit's text after it and
  // the default button of the first box.
  std::pair<std::string, int> pressProxyButton(const char* command, const std::string& edit, int answer) {
    boxes.clear();
    hookBoxes();
    if (answer) answers["Abfrage"] = answer;
    std::string result;
    int defaultButton = 0;
    open([&](SETUP& s) {
      s.Proxy(edit);
      s.runCommand(command);
      result = s.Proxy();
      if (!boxes.empty()) defaultButton = boxes[0].defaultButton;
    });
    answers.clear();
    return {result, defaultButton};
  }
  int keyCount(const std::string& text, const std::string& key) {
    int n = 0;
    const std::string lower = qx::win::asciiLower(text);
    for (std::size_t p = lower.find(key); p != std::string::npos; p = lower.find(key, p + 1)) ++n;
    return n;
  }
};

}  // namespace

TEST_F(SetupTest, FirstOpeningAndOk) {
  hookBoxes();
  open([](SETUP& s) {
    EXPECT_EQ(s.caption(), "Setup");
    EXPECT_FALSE(s.CheckUpdate());
    EXPECT_FALSE(s.CheckRSS());
    EXPECT_EQ(s.Proxy(), " ");
    EXPECT_EQ(s.controlAs<QCheckBox>("CHKRSS")->text().toStdString(),
              "Beim Programmstart überprüfen, ob es neue  Nachrichten gibt (empfohlen!) ");
    EXPECT_EQ(s.controlAs<QCheckBox>("CHKUPDATE")->text().toStdString(),
              "Beim Programmstart überprüfen, ob ein Update im Internet vorhanden ist");
    shoot(s, "setup");
    s.runCommand("PSHOK");
    EXPECT_TRUE(s.ended());
  });
  EXPECT_TRUE(boxes.empty());
  std::string text = qxtest::readText(ini());
  EXPECT_NE(text.find("checkUpdate=0"), std::string::npos) << text;
  EXPECT_NE(text.find("CheckRSS=0"), std::string::npos) << text;
  EXPECT_NE(qxtest::readText(lanbox()).find("[Lanbox_PC]"), std::string::npos);
  // One blank is no proxy for the update clients.
  EXPECT_EQ(qx::online::lanboxProxy(settings.string()), "");
}

TEST_F(SetupTest, ExistingKeysAreReadAndWrittenOnce) {
  qxtest::writeText(ini(), "[Setup]\r\nCheckUpdate=1\r\nCheckRSS=2\r\nIndex=1\r\n");
  qxtest::writeText(settings / "lanbox_pc.ini", "[Lanbox_PC]\r\nProxy=proxy.schule:3128\r\n");
  open([](SETUP& s) {
    EXPECT_TRUE(s.CheckUpdate());
    EXPECT_FALSE(s.CheckRSS());
    EXPECT_EQ(s.Proxy(), "proxy.schule:3128");
    s.Proxy("proxy.schule:8080");
    s.runCommand("PSHOK");
  });
  std::string text = qxtest::readText(ini());
  EXPECT_EQ(keyCount(text, "checkupdate="), 1) << text;
  EXPECT_NE(text.find("=1"), std::string::npos);
  EXPECT_NE(text.find("CheckRSS=0"), std::string::npos) << text;
  EXPECT_NE(text.find("Index=1"), std::string::npos) << text;
  // The file of another spelling is the one written.
  EXPECT_FALSE(fs::exists(lanbox()));
  EXPECT_EQ(qx::online::lanboxProxy(settings.string()), "proxy.schule:8080");
}

TEST_F(SetupTest, ClosingWithoutOkWritesNothing) {
  open([](SETUP& s) {
    s.CheckUpdate(true);
    s.Proxy("p:1");
    QTest::keyClick(&s, Qt::Key_Escape);
  });
  open([](SETUP& s) {
    s.CheckRSS(true);
    s.close();
  });
  EXPECT_FALSE(fs::exists(ini()));
  EXPECT_FALSE(fs::exists(lanbox()));
}

TEST_F(SetupTest, AProxyWithAPasswordIsRefused) {
  hookBoxes();
  open([](SETUP& s) {
    s.CheckUpdate(true);
    s.Proxy("lehrer:geheim@proxy:3128");
    s.runCommand("PSHOK");
    EXPECT_FALSE(s.ended());
    s.close();
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Hinweis");
  EXPECT_NE(boxes[0].text.find("Es wurde nichts gespeichert."), std::string::npos);
  EXPECT_FALSE(fs::exists(ini()));
  EXPECT_FALSE(fs::exists(lanbox()));
}

// A proxy text with a line break (pasted in) is refused before anything is
// saved, with a box about the proxy text.
TEST_F(SetupTest, AProxyTextWithALineBreakIsRefusedBeforeAnythingIsSaved) {
  for (const char* proxy : {"proxy:3128\r\n[Setup]\r\nCheckUpdate=1", "proxy\n:3128", "proxy:3128\t"}) {
    SCOPED_TRACE(proxy);
    boxes.clear();
    hookBoxes();
    open([&](SETUP& s) {
      s.CheckUpdate(true);
      s.CheckRSS(true);
      s.Proxy(proxy);
      s.runCommand("PSHOK");
      EXPECT_FALSE(s.ended());
      shoot(s, "setup-proxy-refused");
      s.close();
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Hinweis");
    EXPECT_NE(boxes[0].text.find("Die Proxy-Angabe enthält einen Zeilenumbruch"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("Es wurde nichts gespeichert."), std::string::npos);
    EXPECT_FALSE(fs::exists(ini()));
    EXPECT_FALSE(fs::exists(lanbox()));
  }
}

TEST_F(SetupTest, BrowserProxyButton) {
  struct Case {
    std::string name;
    int enable;
    std::string server, edit;
    int answer;
    std::string box, result;
  } cases[] = {
      {"enabled, blank edit", 1, "br:3128", " \t", 0, "", "br:3128"},
      {"enabled, edit filled, yes", 1, "br:3128", "alt:1", qx::gui::IDYES,
       "Abfrage: Soll die Proxy-Einstellung des Internet-Explorers eingetragen werden?", "br:3128"},
      {"enabled, edit filled, no", 1, "br:3128", "alt:1", qx::gui::IDNO,
       "Abfrage: Soll die Proxy-Einstellung des Internet-Explorers eingetragen werden?", "alt:1"},
      {"server but not enabled", 0, "br:3128", "alt:1", 0, "Info: Es ist kein Proxy im Internet Explorer eingetragen.",
       "alt:1"},
      {"enabled without server", 1, "  ", "", 0, "Info: Es ist kein Proxy im Internet Explorer eingetragen.", ""},
  };
  for (const auto& c : cases) {
    setBrowserProxy(c.enable, c.server);
    auto [result, defaultButton] = pressProxyButton("PSHIEPROXY", c.edit, c.answer);
    auto texts = boxTexts();
    EXPECT_EQ(texts.empty() ? "" : texts[0], c.box) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    if (c.answer) {
      EXPECT_EQ(defaultButton, qx::gui::IDNO) << c.name;
    }
    EXPECT_FALSE(fs::exists(lanbox())) << c.name;  // nothing saved without OK
  }
}

// F1 opens the help file of the program folder through the desktop, or says
// that the help is not installed; the dialog stays open either way.
TEST_F(SetupTest, F1OpensTheHelpOrSaysItIsMissing) {
  struct Case {
    const char* file;  // in the program folder, "" = none
    std::string opened;
    bool box;
  } cases[] = {
      {"QXProjekt.CHM", "QXProjekt.CHM", false},  // found without regard to case
      {"qxprojekt.pdf", "qxprojekt.pdf", false},  // the manual when the help file is missing
      {"", "", true},
  };
  std::vector<std::string> opened;
  const qx::ui::DesktopOpener saved = qx::ui::desktopOpener();
  qx::ui::desktopOpener() = [&](const std::string& path) { opened.push_back(path); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const char* f : {"QXProjekt.CHM", "qxprojekt.pdf"}) fs::remove(program / f);
    if (*c.file) qxtest::writeText(program / c.file, "help");
    opened.clear();
    boxes.clear();
    hookBoxes();
    bool stillOpen = false;
    open([&](SETUP& s) {
      QTest::keyClick(s.controlAs<QLineEdit>("SLEPROXY"), Qt::Key_F1);
      stillOpen = !s.ended();
      s.runCommand("PSHOK");
    });
    EXPECT_TRUE(stillOpen);
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], (program / c.opened).string());
    }
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_NE(boxes[0].text.find("nicht installiert"), std::string::npos) << boxes[0].text;
    }
  }
  qx::ui::desktopOpener() = saved;
}

// The appliance's proxy: put in at once when the edit is blank, after the
// question (No as default) when it holds another text; the address comes
// from "QXStart.ini", with the built-in default when the entry is missing
// or blank. Nothing is written before OK.
TEST_F(SetupTest, ApplianceProxyGoesIntoTheEdit) {
  const std::string question = "Abfrage: Soll die ISDN-Einstellung für den LANBOX-PC eingetragen werden?";
  struct Case {
    const char* name;
    const char* setting;  // [Setup] "LanboxProxy" of QXStart.ini; nullptr = none
    std::string edit;
    int answer;
    std::string box, result;
  } cases[] = {
      {"blank edit, default address", nullptr, " \t", 0, "", qx::online::kDefaultLanboxProxy},
      {"empty edit, own address", "10.1.2.3:3128", "", 0, "", "10.1.2.3:3128"},
      {"blank setting gives the default", "   ", "", 0, "", qx::online::kDefaultLanboxProxy},
      {"other text, yes", " 10.1.2.3:3128 ", "alt:1", qx::gui::IDYES, question, "10.1.2.3:3128"},
      {"other text, no", "10.1.2.3:3128", "alt:1", qx::gui::IDNO, question, "alt:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string start = qxtest::readText(program / "QXStart.ini");
    if (c.setting) qxtest::writeText(program / "QXStart.ini", start + "LanboxProxy=" + c.setting + "\r\n");
    auto [result, defaultButton] = pressProxyButton("PSHPROXY", c.edit, c.answer);
    qxtest::writeText(program / "QXStart.ini", start);
    auto texts = boxTexts();
    ASSERT_EQ(texts.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(texts[0], c.box);
      EXPECT_EQ(defaultButton, qx::gui::IDNO);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(fs::exists(lanbox()));
  }
}
