/*
 * Fills in the two hooks of StartOptions. handOverUpdate wraps the StartUi's four message boxes
 * into an online::HandOverUi and passes the user folder, program folder and start program on to
 * online::handOverUpdate. holdInstance returns a held InstanceGuard for the folder, with the raise
 * callback attached, or nullptr when the guard cannot be acquired.
 */
#include "app/starthooks.h"

#include <memory>

#include "app/instance.h"
#include "online/core/handover.h"

namespace qx::app {

void addStartHooks(StartOptions& options) {
  options.handOverUpdate = [](StartUi& ui, const StartOptions& o, const std::string& userFolder, pid_t& updaterPid) {
    online::HandOverUi boxes;
    boxes.alert = [&ui](const std::string& caption, const std::string& text) { ui.alert(caption, text); };
    boxes.info = [&ui](const std::string& caption, const std::string& text) { ui.info(caption, text); };
    boxes.yesNo = [&ui](const std::string& caption, const std::string& text) { return ui.yesNo(caption, text); };
    boxes.noYes = [&ui](const std::string& caption, const std::string& text) { return ui.noYes(caption, text); };
    return online::handOverUpdate({userFolder, o.programFolder, o.startProgram}, boxes, updaterPid);
  };
  options.holdInstance = [](const std::string& folder, std::function<void()> raise) -> std::shared_ptr<void> {
    auto guard = std::make_shared<InstanceGuard>(folder);
    // A null result tells the caller another instance holds the folder. The raise callback is then
    // not attached.
    if (!guard->acquire()) return nullptr;
    guard->onRaise(std::move(raise));
    return guard;
  };
}

}  // namespace qx::app
