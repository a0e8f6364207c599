// Test steps run one per idle turn of the message loop, so that a test can
// act inside the modal loop of a dialog it opened.
#pragma once

#include <deque>
#include <functional>

#include "platform/vcl/vcl_forms.h"

namespace velmora::testing {

using TIdleScript = std::deque<std::function<void()>>;

// Installs the application's idle handler that takes the script's next
// step, if any; the script must outlive the handler (clear OnIdle first).
inline void RunScriptWhenIdle(TIdleScript& script) {
  platform::vcl::Application->OnIdle = [&script](platform::vcl::TObject*, bool& done) {
    if (script.empty()) return;
    auto step = std::move(script.front());
    script.pop_front();
    step();
    done = false;
  };
}

}  // namespace velmora::testing
