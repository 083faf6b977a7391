/*
 * Builds the online settings dialog from a layout template and ties its controls to two settings
 * files. The constructor loads the proxy and both check boxes, and PSHOK checks the proxy before
 * writing all three values. The proxy buttons only fill the edit and save nothing. The check boxes
 * draw their own wrapping text, and F1 is caught before the dialog's own key handling so it can
 * show help.
 */
#include "online/setup.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/startini.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "foundation/ui/editcontrols.h"
#include "foundation/ui/help.h"
#include "online/core/staging.h"
#include "platform/gui/messagebox.h"
#include "platform/net/address.h"
#include "platform/win/files.h"

namespace qx::online {
namespace {

// A check box whose text wraps onto further lines (the long texts of this
// dialog); text() keeps the text as given.
class WrapCheckBox : public QCheckBox {
 public:
  WrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

 protected:
  // Lets the style draw the box with its text cleared and its rect cut to the indicator's width.
  // The text is then drawn here, word-wrapped from the contents' left edge to the widget's right
  // edge, and greyed when the box is disabled.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, this);
    opt.text.clear();
    opt.rect = QRect(0, 0, style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this).right() + 1, height());
    style()->drawControl(QStyle::CE_CheckBox, &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(contents.left(), 0, width() - contents.left(), height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
  }
  // A click anywhere in the widget toggles the box, including on a second or third wrapped line.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Returns true for an empty string and for one made only of spaces, tabs or line breaks.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// kDefaultLanboxProxy is passed to startIniValue as the fallback when LanboxProxy gives no value.
std::string lanboxProxyAddress(const std::string& programFolder) {
  return startIniValue(programFolder, "LanboxProxy", kDefaultLanboxProxy);
}

gui::DialogTemplate SETUP_VO::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "Setup_vo";
  t.caption = "Setup";
  t.w = 271;
  t.h = 93;
  // Every check box gets a 158 by 26 row and a factory that makes a WrapCheckBox. The label is
  // copied into the factory so it does not depend on the pointer passed in.
  auto check = [](int id, const char* name, const char* text, int x, int y) {
    auto c = gui::layoutRow(id, K::CheckBox, name, text, x, y, 158, 26);
    std::string label = text;
    c.create = [label](QWidget* parent) -> QWidget* { return new WrapCheckBox(QString::fromStdString(label), parent); };
    return c;
  };
  // The proxy edit is created as SLESTANDARD instead of the default edit of its kind.
  auto proxy = gui::layoutRow(103, K::SingleLineEdit, "SLEPROXY", "", 182, 16, 79, 12);
  proxy.create = [](QWidget* parent) -> QWidget* { return new ui::SLESTANDARD(parent); };
  // The names given here are the ones that control(), controlAs() and addCommand look up, so
  // renaming one here breaks those lookups.
  t.controls = {
      gui::layoutRow(100, K::DefPushButton, "PSHOK", "&OK", 196, 72, 60, 15),
      check(101, "CHKRSS", "Beim Programmstart überprüfen, ob es neue  Nachrichten gibt (empfohlen!) ", 10, 53),
      check(102, "CHKUPDATE", "Beim Programmstart überprüfen, ob ein Update im Internet vorhanden ist", 10, 11),
      proxy,
      gui::layoutRow(104, K::PushButton, "PSHIEPROXY", "Internet-Explorer Proxy", 182, 34, 79, 14),
      gui::layoutRow(105, K::GroupBox, "GROUPBOX4", "QX-Nachrichten", 4, 44, 168, 42),
      gui::layoutRow(106, K::GroupBox, "GROUPBOX2", "Proxy-Einstellung", 176, 2, 91, 60),
      gui::layoutRow(107, K::GroupBox, "GROUPBOX3", "Updates über Internet", 4, 2, 168, 40),
  };
  return t;
}

SETUP_VO::SETUP_VO(gui::Window* owner) : gui::Dialog(owner, layout(), true) {
  // The group boxes lie behind the controls they frame.
  for (const char* g : {"GROUPBOX2", "GROUPBOX3", "GROUPBOX4"}) control(g)->lower();
}

// Connects the buttons by name, then fills the controls from the files. A check box is ticked only
// when its stored value is exactly 1, so any other number leaves it unticked.
SETUP::SETUP(gui::Window* owner) : SETUP_VO(owner) {
  QX_TRACE("SETUP:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHIEPROXY", [this] { PSHIEPROXY(); });
  addCommand("PSHPROXY", [this] { PSHPROXY(); });
  QX_LINE();
  Proxy(LANBOXINIFILE(proxyFile()).GETSTRING("Lanbox_PC", "Proxy"));
  INIFILE ini(settingsFile());
  CheckUpdate(ini.GETINT("Setup", "CheckUpdate") == 1);
  CheckRSS(ini.GETINT("Setup", "CheckRSS") == 1);
}

std::string SETUP::settingsFile() const {
  std::string name = globalText("QXINIDATEI");
  // A blank or empty QXINIDATEI falls back to QXProjekt.ini. A non-blank name is used as given,
  // untrimmed.
  return win::withSlash(globalSettingsFolder()) + (ALLTRIM(name).empty() ? "QXProjekt.ini" : name);
}

std::string SETUP::proxyFile() const { return win::withSlash(globalSettingsFolder()) + kLanboxFile; }

bool SETUP::CheckRSS() const { return controlAs<QCheckBox>("CHKRSS")->isChecked(); }
void SETUP::CheckRSS(bool on) { controlAs<QCheckBox>("CHKRSS")->setChecked(on); }
bool SETUP::CheckUpdate() const { return controlAs<QCheckBox>("CHKUPDATE")->isChecked(); }
void SETUP::CheckUpdate(bool on) { controlAs<QCheckBox>("CHKUPDATE")->setChecked(on); }
std::string SETUP::Proxy() const { return controlAs<QLineEdit>("SLEPROXY")->text().toStdString(); }
void SETUP::Proxy(const std::string& text) { controlAs<QLineEdit>("SLEPROXY")->setText(QString::fromStdString(text)); }

void SETUP::PSHOK() {
  QX_TRACE("SETUP:PSHOK");
  // Both checks run before any write, so a refused proxy leaves both files unchanged, the
  // check-box values included.
  std::string proxy = Proxy();
  // One line only: a line break would add lines to the settings file.
  if (std::any_of(proxy.begin(), proxy.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    gui::FABMESSAGEALERT(
        "Die Proxy-Angabe enthält einen Zeilenumbruch oder ein anderes Steuerzeichen und kann so nicht verwendet "
        "werden.\r\nEs wurde nichts gespeichert. Bitte tragen Sie den Proxy in einer Zeile ein (z. B. proxy:3128).",
        "Hinweis");
    return;
  }
  // No passwords in the settings: a proxy with user information is not kept.
  if (proxy.find('@') != std::string::npos) {
    gui::FABMESSAGEALERT(
        "Der Proxy enthält einen Benutzernamen oder ein Passwort. Diese dürfen nicht gespeichert werden.\r\n"
        "Es wurde nichts gespeichert. Bitte tragen Sie nur Rechner und Port ein (z. B. proxy:3128).",
        "Hinweis");
    return;
  }
  INIFILE ini(settingsFile());
  QX_LINE();
  ini.WRITEINT("Setup", "checkUpdate", CheckUpdate() ? 1 : 0);
  // ok gathers every write's result. Each write runs before ok is tested, so all three are
  // attempted even after one has failed.
  bool ok = ini.LASTWRITEOK();
  QX_LINE();
  ini.WRITEINT("Setup", "CheckRSS", CheckRSS() ? 1 : 0);
  ok = ok && ini.LASTWRITEOK();
  INIFILE lanbox(proxyFile());
  QX_LINE();
  lanbox.WRITESTRING("Lanbox_PC", "Proxy", proxy);
  ok = ok && lanbox.LASTWRITEOK();
  // After a failed write the dialog stays open with the entered values. Writes that did succeed
  // are not undone.
  if (!ok) {
    gui::FABMESSAGEALERT(
        "Die Einstellungen konnten nicht vollständig gespeichert werden.\r\n"
        "Bitte prüfen Sie, ob der Einstellungsordner " + globalSettingsFolder() + " beschreibbar ist.",
        "Fehler");
    return;
  }
  // The dialog closes only after all three writes succeeded.
  endDialog(1);
}

// The help file cannot be opened at a topic through the desktop: the file
// itself, or the box that says the help is not installed.
void SETUP::HELP() {
  QX_TRACE("SETUP:HELP");
  ui::SHOWHELP();
}

void SETUP::keyPressEvent(QKeyEvent* e) {
  // Only F1 with no modifier is handled here; every other key goes on to the dialog.
  if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
    HELP();
    return;
  }
  SETUP_VO::keyPressEvent(e);
}

void SETUP::PSHIEPROXY() {
  QX_TRACE("SETUP:PSHIEPROXY");
  // Uses the system proxy's server only when the proxy is enabled. Otherwise the string is empty
  // and leads to the info box below.
  std::string proxy = net::systemProxySettings().enabled ? net::systemProxySettings().server : std::string();
  if (blank(proxy)) {
    gui::FABMESSAGEINFO("Es ist kein Proxy im Internet Explorer eingetragen.", "Info");
    return;
  }
  // An empty edit is filled without asking; a non-empty one is replaced only when the question is
  // answered yes.
  if (blank(Proxy()) ||
      gui::FABMESSAGEYESNO("Soll die Proxy-Einstellung des Internet-Explorers eingetragen werden?", "Abfrage", 2))
    Proxy(proxy);
}

void SETUP::PSHPROXY() {
  QX_TRACE("SETUP:PSHPROXY");
  if (blank(Proxy()) ||
      gui::FABMESSAGEYESNO("Soll die ISDN-Einstellung für den LANBOX-PC eingetragen werden?", "Abfrage", 2))
    Proxy(lanboxProxyAddress(globalText("CPRGPFAD")));
}

}  // namespace qx::online
