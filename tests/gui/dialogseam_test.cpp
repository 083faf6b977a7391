// The dialog seam: one answerer for boxes and the other dialogs; a scope for
// one kind answers that kind and leaves the others to the answerer before.
#include "platform/gui/dialogseam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"

using namespace qx::gui;

namespace {

DialogShown asking(DialogShown::Kind kind)
{
    DialogShown d;
    d.kind = kind;
    return d;
}

TEST(DialogSeam, WithoutAnAnswererTheRealDialogIsShown)
{
    ASSERT_FALSE(hasDialogAnswerer());
    EXPECT_FALSE(askAnswerer(asking(DialogShown::Folder)).has_value());
}

TEST(DialogSeam, AScopeForOneKindPassesTheOthersOnAndPutsTheOneBeforeBack)
{
    ensureQtApplication();
    std::vector<std::string> boxes;
    DialogAnswererScope all([&](const DialogShown& d) -> DialogAnswer {
        if (d.kind != DialogShown::MessageBox)
            return std::string("from the first");
        boxes.push_back(d.text);
        return IDNO;
    });
    {
        DialogAnswererScope folder(DialogShown::Folder, [](const DialogShown& d) { return d.start + "wahl/"; });
        DialogShown f = asking(DialogShown::Folder);
        f.start = "/srv/";
        EXPECT_EQ(askAnswerer(f)->chosen, "/srv/wahl/");
        EXPECT_EQ(askAnswerer(asking(DialogShown::SaveFile))->chosen, "from the first");
        EXPECT_EQ(TEXTBOX(nullptr, "Abfrage", "Weiter?", MB_YESNO), IDNO);
    }
    EXPECT_EQ(askAnswerer(asking(DialogShown::Folder))->chosen, "from the first");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Weiter?"}));
    {
        // With none before, a dialog of another kind is cancelled and a box closed as with Esc.
        setDialogAnswerer(nullptr);
        DialogAnswererScope printer(DialogShown::Printer, [](const DialogShown& d) { return d.choices.back(); });
        DialogShown p = asking(DialogShown::Printer);
        p.choices = {"Büro", "Lehrerzimmer"};
        EXPECT_EQ(askAnswerer(p)->chosen, "Lehrerzimmer");
        EXPECT_FALSE(askAnswerer(asking(DialogShown::OpenFile))->chosen.has_value());
        EXPECT_EQ(TEXTBOX(nullptr, "Abfrage", "Weiter?", MB_OKCANCEL), IDCANCEL);
    }
    EXPECT_FALSE(hasDialogAnswerer());
}

}  // namespace
