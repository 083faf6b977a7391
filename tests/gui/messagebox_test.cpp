// Message boxes: each kind with its caption, icon, German buttons, default
// button and results; the boxes are shown and answered through the dialog seam.
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qx::gui;

namespace {

// Installs a global answerer for its lifetime. It records each request and returns `answer` as an
// int. Each case builds its own Answering, so `seen` starts empty.
struct Answering {
    std::vector<DialogShown> seen;
    int answer = 0;
    Answering()
    {
        ensureQtApplication();
        // Captures `this`, so the object must stay put while it is installed.
        setDialogAnswerer([this](const DialogShown& s) {
            seen.push_back(s);
            return answer;
        });
    }
    // Resets the answerer to none rather than to whatever was installed before.
    ~Answering() { setDialogAnswerer(nullptr); }
};

using Buttons = std::vector<std::pair<int, std::string>>;

struct BoxCase {
    const char* name;
    std::function<int()> show;  // shows the box, returns its result as an int
    std::string caption;
    unsigned icon;
    Buttons buttons;
    // The result code the box gives when it is closed with Enter.
    int defaultButton;
};

// Buttons listed in the order shown, paired with their result codes. The "&" marks the mnemonic
// letter.
const Buttons kOk = {{IDOK, "OK"}};
const Buttons kYesNo = {{IDYES, "&Ja"}, {IDNO, "&Nein"}};
const Buttons kYesNoCancel = {{IDYES, "&Ja"}, {IDNO, "&Nein"}, {IDCANCEL, "Abbrechen"}};
const Buttons kOkCancel = {{IDOK, "OK"}, {IDCANCEL, "Abbrechen"}};

std::vector<BoxCase> boxCases()
{
    // The raw TEXTBOX flags give the icon and buttons listed in each row. 0x124 differs from 0x24
    // only in its default, which is IDNO instead of IDYES. Callers that return nothing are wrapped
    // to return 0.
    return {
        {"TEXTBOX 16", [] { return TEXTBOX(nullptr, "WARNUNG", "Text", 16); }, "WARNUNG", MB_ICONSTOP, kOk, IDOK},
        {"TEXTBOX 48", [] { return TEXTBOX(nullptr, "Passwort-Eingabe", "Text", 48); }, "Passwort-Eingabe",
         MB_ICONEXCLAMATION, kOk, IDOK},
        {"TEXTBOX 0x24", [] { return TEXTBOX(nullptr, "Frage", "Text", 0x24); }, "Frage", MB_ICONQUESTION, kYesNo,
         IDYES},
        {"TEXTBOX 0x124", [] { return TEXTBOX(nullptr, "Frage", "Text", 0x124); }, "Frage", MB_ICONQUESTION, kYesNo,
         IDNO},
        {"TEXTBOX 0", [] { return TEXTBOX(nullptr, "Nur", "Text", 0); }, "Nur", 0, kOk, IDOK},
        {"INFOBOX", [] { return INFOBOX(nullptr, "Hinweis", "Text"); }, "Hinweis", MB_ICONINFORMATION, kOk, IDOK},
        {"WARNINGBOX", [] { return WARNINGBOX(nullptr, "Fehler", "Text"); }, "Fehler", MB_ICONEXCLAMATION, kOk,
         IDOK},
        {"FABMESSAGEALERT", [] { FABMESSAGEALERT("Text", "Hinweis"); return 0; }, "Hinweis", MB_ICONEXCLAMATION, kOk,
         IDOK},
        {"FABMESSAGEALERT default", [] { FABMESSAGEALERT("Text"); return 0; }, "Attention", MB_ICONEXCLAMATION, kOk,
         IDOK},
        {"FABMESSAGEINFO default", [] { FABMESSAGEINFO("Text"); return 0; }, "Information", MB_ICONINFORMATION, kOk,
         IDOK},
        {"FABMESSAGESTOP default", [] { FABMESSAGESTOP("Text"); return 0; }, "Stop !", MB_ICONSTOP, kOk, IDOK},
        {"FABMESSAGEYESNO yes first", [] { return int(FABMESSAGEYESNO("Text", "Abfrage")); }, "Abfrage",
         MB_ICONQUESTION, kYesNo, IDYES},
        {"FABMESSAGEYESNO no first", [] { return int(FABMESSAGEYESNO("Text", "Abfrage", 2)); }, "Abfrage",
         MB_ICONQUESTION, kYesNo, IDNO},
        {"FABMESSAGEYESNOCANCEL", [] { return FABMESSAGEYESNOCANCEL("Text", "Daten einlesen"); }, "Daten einlesen",
         MB_ICONSTOP, kYesNoCancel, IDYES},
        {"FABMESSAGEYESNOCANCEL no first", [] { return FABMESSAGEYESNOCANCEL("Text", "Daten einlesen", 2); },
         "Daten einlesen", MB_ICONSTOP, kYesNoCancel, IDNO},
        {"FABMESSAGEOKCANCEL cancel first", [] { return int(FABMESSAGEOKCANCEL("Text", "Confirm", 2)); }, "Confirm",
         MB_ICONQUESTION, kOkCancel, IDCANCEL},
    };
}

}  // namespace

TEST(MessageBox, EachKindShowsCaptionIconGermanButtonsAndDefault)
{
    for (const auto& c : boxCases()) {
        SCOPED_TRACE(c.name);
        Answering hook;
        // Answers with the first offered button, so every box gets a reply it actually offers.
        hook.answer = c.buttons.front().first;
        c.show();
        ASSERT_EQ(hook.seen.size(), 1u);
        const DialogShown& s = hook.seen.front();
        EXPECT_EQ(s.caption, c.caption);
        EXPECT_EQ(s.text, "Text");
        EXPECT_EQ(s.icon, c.icon);
        EXPECT_EQ(s.buttons, c.buttons);
        EXPECT_EQ(s.defaultButton, c.defaultButton);
        // Every case passes a null owner or none at all.
        EXPECT_FALSE(s.hasOwner);
    }
}

TEST(MessageBox, IsCentredOnTheDesktop)
{
    Answering hook;
    hook.answer = IDOK;
    // A longer line gives the frame a real size, so the centring is not checked on a tiny box.
    INFOBOX(nullptr, "Hinweis", "Eine etwas längere Zeile, damit die Box nicht ganz klein ist.");
    ASSERT_EQ(hook.seen.size(), 1u);
    const auto& s = hook.seen.front();
    // Halving uses shifts, so odd widths round down. For example, with a screen 1920 wide and a
    // frame 401 wide, x = 960 − 200 = 760.
    EXPECT_EQ(s.frame.x(), (s.screen.width() >> 1) - (s.frame.width() >> 1));
    EXPECT_EQ(s.frame.y(), (s.screen.height() >> 1) - (s.frame.height() >> 1));
}

TEST(MessageBox, ResultsFollowTheButtonPressed)
{
    struct Case {
        const char* name;
        int answer;
        std::function<int()> show;
        int expected;
    };
    // An answer of 0 stands for closing the box. The bool-style calls give 1 or 0.
    // FABMESSAGEYESNOCANCEL turns 0 into IDCANCEL. An OK-only box gives IDOK both for 0 and for an
    // answer it does not offer.
    const std::vector<Case> cases = {
        {"YesNo Yes", IDYES, [] { return int(FABMESSAGEYESNO("q", "c")); }, 1},
        {"YesNo No", IDNO, [] { return int(FABMESSAGEYESNO("q", "c")); }, 0},
        {"YesNo closed", 0, [] { return int(FABMESSAGEYESNO("q", "c")); }, 0},
        {"YesNoCancel Yes", IDYES, [] { return FABMESSAGEYESNOCANCEL("q", "c"); }, IDYES},
        {"YesNoCancel No", IDNO, [] { return FABMESSAGEYESNOCANCEL("q", "c"); }, IDNO},
        {"YesNoCancel Cancel", IDCANCEL, [] { return FABMESSAGEYESNOCANCEL("q", "c"); }, IDCANCEL},
        {"YesNoCancel Esc", 0, [] { return FABMESSAGEYESNOCANCEL("q", "c"); }, IDCANCEL},
        {"OkCancel OK", IDOK, [] { return int(FABMESSAGEOKCANCEL("q", "c")); }, 1},
        {"OkCancel Cancel", IDCANCEL, [] { return int(FABMESSAGEOKCANCEL("q", "c")); }, 0},
        {"TEXTBOX 0x24 Yes", IDYES, [] { return TEXTBOX(nullptr, "c", "q", 0x24); }, IDYES},
        {"TEXTBOX 0x24 No", IDNO, [] { return TEXTBOX(nullptr, "c", "q", 0x24); }, IDNO},
        {"TEXTBOX 16 OK", IDOK, [] { return TEXTBOX(nullptr, "c", "q", 16); }, IDOK},
        {"TEXTBOX 16 Esc", 0, [] { return TEXTBOX(nullptr, "c", "q", 16); }, IDOK},
        {"INFOBOX answer not offered", IDYES, [] { return INFOBOX(nullptr, "c", "q"); }, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answering hook;
        hook.answer = c.answer;
        EXPECT_EQ(c.show(), c.expected);
        // Each call must ask exactly once; a retry would show up as a second request.
        EXPECT_EQ(hook.seen.size(), 1u);
    }
}

TEST(MessageBox, CrLfLinesAreShownAsLines)
{
    Answering hook;
    hook.answer = IDOK;
    FABMESSAGEINFO("Zeile 1\r\nZeile 2\r\n\r\nZeile 4", "Info");
    ASSERT_EQ(hook.seen.size(), 1u);
    // CRLF pairs become single newlines, and the blank line between them is kept.
    EXPECT_EQ(hook.seen[0].text, "Zeile 1\nZeile 2\n\nZeile 4");
}
