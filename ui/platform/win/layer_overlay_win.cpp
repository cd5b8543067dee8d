#include "ui/platform/layer_overlay.h"

namespace vocarra {

// Windows shows the indicator as a window of its own that takes no focus.
std::unique_ptr<LayerOverlay> LayerOverlay::connect() {
    return nullptr;
}

}  // namespace vocarra
