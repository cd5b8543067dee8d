// A small window with one text field for the keyboard and paste tests. It reports on
// standard output, one line each: "focus" when the field has the keyboard focus,
// "press <key>" for every key press the field receives, and "text <text>" whenever the
// field's text changes.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Reporter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            say("focus");
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            say("press " + QKeySequence(key->key()).toString().toStdString());
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle("vocarra key window");
    field.resize(400, 40);
    Reporter reporter;
    field.installEventFilter(&reporter);
    QObject::connect(&field, &QLineEdit::textChanged,
                     [](const QString& text) { say("text " + text.toStdString()); });
    field.show();
    field.raise();
    field.activateWindow();
    say("shown");
    return app.exec();
}
