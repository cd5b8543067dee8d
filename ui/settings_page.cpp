#include "ui/app.h"

namespace vocarra {

void App::_build_settings(QWidget*) {}
void App::save_settings() {}

}  // namespace vocarra
