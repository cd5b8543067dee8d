#pragma once

#include <memory>

class QMainWindow;

namespace vocarra {

// The window and everything the user sees.
class App {
public:
    App();
    ~App();
    int run();

private:
    std::unique_ptr<QMainWindow> root;
};

}  // namespace vocarra
