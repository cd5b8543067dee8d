#include "ui/app.h"

namespace vocarra {

void App::_build_words(QWidget*) {}
void App::save_words() {}
void App::_refresh_words_boxes() {}

}  // namespace vocarra
