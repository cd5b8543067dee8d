#include "ui/app.h"

namespace vocarra {

void App::_build_history(QWidget*) {}
void App::refresh_history() {}
void App::select_entry(std::uint64_t) {}
void App::copy_selected() {}
void App::save_fix() {}
void App::delete_selected() {}
void App::clear_history() {}
void App::export_history() {}
HistoryItem* App::_selected_item() {
    return nullptr;
}

}  // namespace vocarra
