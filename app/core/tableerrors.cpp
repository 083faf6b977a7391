#include "app/core/tableerrors.h"

#include "foundation/error_bridge.h"
#include "platform/xbase/status.h"

namespace qx::app {

void installTableErrorHandler() {
  xbase::setErrorHandler([](xbase::ErrorRecord& r) {
    return raiseRecord(r) == ErrorAction::Retry ? xbase::ErrorAnswer::Retry : xbase::ErrorAnswer::Default;
  });
}

}  // namespace qx::app
