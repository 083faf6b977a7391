#include "platform/gui/dialogseam.h"

namespace qx::gui {

namespace {

DialogAnswerer& answererStore()
{
    static DialogAnswerer answerer;
    return answerer;
}

}  // namespace

void setDialogAnswerer(DialogAnswerer answerer) { answererStore() = std::move(answerer); }
bool hasDialogAnswerer() { return static_cast<bool>(answererStore()); }

DialogAnswererScope::DialogAnswererScope(DialogAnswerer answerer) : previous_(answererStore())
{
    answererStore() = std::move(answerer);
}

DialogAnswererScope::DialogAnswererScope(DialogShown::Kind kind, DialogAnswerer answerer) : previous_(answererStore())
{
    answererStore() = [kind, answerer = std::move(answerer), others = previous_](const DialogShown& shown) {
        if (shown.kind == kind)
            return answerer(shown);
        return others ? others(shown) : DialogAnswer();
    };
}

DialogAnswererScope::~DialogAnswererScope() { answererStore() = std::move(previous_); }

std::optional<DialogAnswer> askAnswerer(const DialogShown& shown)
{
    // A copy: the answerer may set another one while it answers.
    const DialogAnswerer answerer = answererStore();
    if (!answerer)
        return std::nullopt;
    return answerer(shown);
}

}  // namespace qx::gui
