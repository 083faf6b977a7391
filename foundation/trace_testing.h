// Test knobs of foundation/trace.h.
#pragma once

#include <functional>
#include <string_view>

namespace qx {

// Told of every routine as it registers on this thread, with its name
// (null: nobody listens). For checks of which routines a call runs.
using RegistrationObserver = std::function<void(std::string_view name)>;
void setRegistrationObserver(RegistrationObserver observer);

}  // namespace qx
