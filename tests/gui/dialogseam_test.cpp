// The dialog seam: one answerer for boxes and the other dialogs; a scope for
// one kind answers that kind and leaves the others to the answerer before.
#include "platform/gui/dialogseam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QPrinter>

#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"

using namespace qx::gui;

namespace {

// Builds a request that has only its kind set; every other field keeps the default of DialogShown.
// Each test then fills in just the fields it checks.
DialogShown asking(DialogShown::Kind kind)
{
    DialogShown d;
    d.kind = kind;
    return d;
}

TEST(DialogSeam, WithoutAnAnswererTheRealDialogIsShown)
{
    // This is an ASSERT so that the test stops if an earlier test left an answerer installed. With
    // none installed, askAnswerer returns an empty optional, and the caller shows the real dialog.
    ASSERT_FALSE(hasDialogAnswerer());
    EXPECT_FALSE(askAnswerer(asking(DialogShown::Folder)).has_value());
}

TEST(DialogSeam, AScopeForOneKindPassesTheOthersOnAndPutsTheOneBeforeBack)
{
    ensureQtApplication();
    std::vector<std::string> boxes;
    // This catch-all answerer takes every kind that no later scope claims. It gives a fixed text
    // for any dialog, and it records a box's text and answers IDNO.
    DialogAnswererScope all([&](const DialogShown& d) -> DialogAnswer {
        if (d.kind != DialogShown::MessageBox)
            return std::string("from the first");
        boxes.push_back(d.text);
        return IDNO;
    });
    {
        // Claims only Folder and appends to the start folder, so "/srv/" becomes "/srv/wahl/". Any
        // other kind falls through to `all`.
        DialogAnswererScope folder(DialogShown::Folder, [](const DialogShown& d) { return d.start + "wahl/"; });
        DialogShown f = asking(DialogShown::Folder);
        f.start = "/srv/";
        EXPECT_EQ(askAnswerer(f)->chosen, "/srv/wahl/");
        // SaveFile is not Folder, so the request passes on to the answerer that came before.
        EXPECT_EQ(askAnswerer(asking(DialogShown::SaveFile))->chosen, "from the first");
        // TEXTBOX travels the same seam as a MessageBox request. It reaches `all`, which records
        // "Weiter?" and answers IDNO.
        EXPECT_EQ(TEXTBOX(nullptr, "Abfrage", "Weiter?", MB_YESNO), IDNO);
    }
    // Once `folder` is gone, Folder requests go back to the catch-all.
    EXPECT_EQ(askAnswerer(asking(DialogShown::Folder))->chosen, "from the first");
    // Only the one TEXTBOX reached `all`; the dialog requests did not add anything to `boxes`.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Weiter?"}));
    {
        // With none before, a dialog of another kind is cancelled and a box closed as with Esc.
        setDialogAnswerer(nullptr);
        // After the reset, nothing stands before this scope. It picks the last offered choice, so
        // the result is "Lehrerzimmer".
        DialogAnswererScope printer(DialogShown::Printer, [](const DialogShown& d) { return d.choices.back(); });
        DialogShown p = asking(DialogShown::Printer);
        p.choices = {"Büro", "Lehrerzimmer"};
        EXPECT_EQ(askAnswerer(p)->chosen, "Lehrerzimmer");
        // Unlike the check with no answerer, askAnswerer returns an answer here, because a scope
        // is active. Only its chosen value is empty.
        EXPECT_FALSE(askAnswerer(asking(DialogShown::OpenFile))->chosen.has_value());
        EXPECT_EQ(TEXTBOX(nullptr, "Abfrage", "Weiter?", MB_OKCANCEL), IDCANCEL);
    }
    // The printer scope restored the answerer that came before it, which was the null one, so
    // there is none even though `all` is still alive.
    EXPECT_FALSE(hasDialogAnswerer());
}

// A modal dialog of the program's own kind with one button.
struct OwnDialog : Dialog {
    explicit OwnDialog(Window* owner, const std::string& caption)
        : Dialog(owner, DialogTemplate{"dlgTest", caption, 100, 40, "MS Shell Dlg", 8, DlgSysMenu, {}}, true)
    {
    }
};

TEST(DialogSeam, ANestedScopePutsTheOuterAnswererBackForEveryKind)
{
    ensureQtApplication();
    std::vector<std::string> ran;
    DialogAnswererScope boxes([&](const DialogShown& d) -> DialogAnswer {
        ran.push_back("boxes: " + d.caption);
        return IDOK;
    });
    // A scope given a function that takes a Dialog& answers the program's own dialogs. It ends
    // them with its own code, which showDialog then returns.
    DialogAnswererScope outer([&](Dialog& d) {
        ran.push_back("outer: " + d.caption());
        d.endDialog(1);
    });
    {
        DialogAnswererScope inner([&](Dialog& d) {
            ran.push_back("inner: " + d.caption());
            d.endDialog(2);
        });
        OwnDialog d(nullptr, "Erster");
        // showDialog returns the code passed to endDialog, and the innermost scope wins.
        EXPECT_EQ(d.showDialog(), 2);
    }
    OwnDialog second(nullptr, "Zweiter");
    // With `inner` gone, the own dialog reaches `outer` again.
    EXPECT_EQ(second.showDialog(), 1);
    // The own-dialog scopes never touched boxes: the box still reaches the first, function-based
    // answerer.
    EXPECT_EQ(messageBox(nullptr, "Hinweis", "Text", MB_OK), IDOK);
    EXPECT_EQ(folderDialog(nullptr, "Ordner", "/srv/"), std::nullopt);  // the box answerer gives none
    // Each dialog reached exactly one answerer, in the order it was shown.
    EXPECT_EQ(ran, (std::vector<std::string>{"inner: Erster", "outer: Zweiter", "boxes: Hinweis", "boxes: Ordner"}));
}

TEST(DialogSeam, EachKindOfDialogAsksTheAnswererWithWhatItShows)
{
    ensureQtApplication();
    OwnDialog owner(nullptr, "Besitzer");
    std::vector<DialogShown> asked;
    // The answer that every request gets. It is changed between calls to test both the chosen and
    // the cancelled path.
    DialogAnswer next;
    DialogAnswererScope answers([&](const DialogShown& d) {
        asked.push_back(d);
        return next;
    });
    using Ask = std::function<std::optional<std::string>()>;
    QPrinter printer;
    const std::vector<std::string> printers{"Büro", "Lehrerzimmer"};
    struct Case {
        const char* name;
        Ask ask;
        DialogShown::Kind kind;
        std::string caption, start, pattern;
        bool choices;
    };
    const std::vector<Case> cases = {
        {"open", [&] { return openFileDialog(&owner, "Öffnen", "/srv/daten/", "*.dbf"); }, DialogShown::OpenFile,
         "Öffnen", "/srv/daten/", "*.dbf", false},
        {"save", [&] { return saveFileDialog(&owner, "", "/srv/liste.pdf", "*.pdf", "PDF (*.pdf)"); },
         DialogShown::SaveFile, "", "/srv/liste.pdf", "*.pdf", false},
        {"folder", [&] { return folderDialog(&owner, "Verzeichnis wählen", "/srv/"); }, DialogShown::Folder,
         "Verzeichnis wählen", "/srv/", "", false},
        {"print dialog",
         [&]() -> std::optional<std::string> {
             // The chosen string becomes the printer; an empty answer becomes nullopt, meaning
             // cancelled.
             const auto c = printDialog(printer, &owner, "Drucken", printers, "Büro");
             if (!c)
                 return std::nullopt;
             // A plain string answer never asks for printer setup.
             EXPECT_FALSE(c->setUp);
             return c->printer;
         },
         DialogShown::Printer, "Drucken", "Büro", "", true},
        {"printer list", [&] { return printerListDialog(&owner, "Print Setup", "Printer:", printers, "Büro"); },
         DialogShown::Printer, "Print Setup", "Büro", "", true},
    };
    // Each case asks twice. A string answer must come back unchanged, and nullopt must come back
    // as cancelled; together these make the two requests counted below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        next = std::string("/srv/gewählt");
        EXPECT_EQ(c.ask(), "/srv/gewählt");
        next = std::nullopt;
        EXPECT_EQ(c.ask(), std::nullopt);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].kind, c.kind);
        EXPECT_EQ(asked[0].caption, c.caption);
        EXPECT_EQ(asked[0].start, c.start);
        EXPECT_EQ(asked[0].pattern, c.pattern);
        // Only the printer dialogs carry a list of choices, and they carry it in the given order.
        EXPECT_EQ(asked[0].choices, c.choices ? printers : std::vector<std::string>{});
        EXPECT_EQ(asked[0].owner, &owner);
        // hasOwner is set because the owner pointer is not null; the message box test checks the
        // null case.
        EXPECT_TRUE(asked[0].hasOwner);
    }
    // The message box and the own dialog: shown, then answered.
    asked.clear();
    next = IDNO;
    EXPECT_EQ(messageBox(&owner, "Abfrage", "Weiter?", MB_YESNO | MB_ICONQUESTION), IDNO);
    OwnDialog own(&owner, "Eigener");
    // The own dialog is also asked through the function answerer. With IDNO as the answer,
    // showDialog returns 0, so the box code is not passed through as the dialog's result.
    EXPECT_EQ(own.showDialog(), 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, DialogShown::MessageBox);
    EXPECT_EQ(asked[0].text, "Weiter?");
    EXPECT_EQ(asked[0].owner, &owner);
    EXPECT_EQ(asked[1].kind, DialogShown::OwnDialog);
    EXPECT_EQ(asked[1].caption, "Eigener");
    // For own dialogs the request points to the dialog object itself. The owner is the one passed
    // to its constructor.
    EXPECT_EQ(asked[1].dialog, &own);
    EXPECT_EQ(asked[1].owner, &owner);
}

}  // namespace
