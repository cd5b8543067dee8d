#include "ui/app.h"

#include <QApplication>
#include <QMainWindow>

#include "core/constants.h"

namespace vocarra {

App::App() : root(std::make_unique<QMainWindow>()) {
    root->setWindowTitle(QString::fromUtf8(APP_NAME.data(), APP_NAME.size()));
    root->resize(900, 600);
}

App::~App() = default;

int App::run() {
    root->show();
    return QApplication::exec();
}

}  // namespace vocarra
