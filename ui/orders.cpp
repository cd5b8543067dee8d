#include "ui/app.h"

namespace vocarra {

void App::obey(Order order) {
    switch (order) {
        case Order::Toggle:
            engine_->toggle();
            break;
        case Order::Start:
            engine_->hotkey_down();
            break;
        case Order::Stop:
            engine_->hotkey_up();
            break;
        case Order::Cancel:
            engine_->cancel();
            break;
    }
}

}  // namespace vocarra
