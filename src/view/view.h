// View: window faces turned into windows of the platform, their children into native controls
// or canvases, and the events of those windows into calls of the faces' feels and actions.
//
// The logic talks only to `platform::Platform`; the platform calls back through `Sink`. Records
// never go away (a window record is reused when its face is shown again); faces are kept in
// collector-scanned memory, and the platform holds only integer ids.
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"
#include "view/platform/platform.h"

namespace vanto::view {

// The platform, chosen and opened on first need (a window, an alert, a requester). Raises
// `cannot-open` when there is no display or the module cannot be loaded.
platform::Platform& need_platform();
// The platform when it is already loaded, else null (the loops never load it).
platform::Platform* loaded_platform();

// Picks and loads a platform: the recording one, a module named by VX_VIEW_PLATFORM, the
// embedded module or the module beside the executable. On failure returns null and sets
// `what` ("display" or "view platform") and `reason`.
platform::Platform* load_platform(platform::Sink* sink, std::string& what, std::string& reason);

// The recording platform of tests: calls are logged, input is scripted.
platform::Platform* make_recording_platform(platform::Sink* sink);

// Re-raises a non-local exit (throw, quit, halt, a C++ exception) that a feel or action ran into
// inside the platform's callbacks, once control is back in the native that entered it.
void rethrow_parked();

}  // namespace vanto::view
