// After a paste, whatever another program had copied comes back as it was: each format
// it offered on the clipboard, with the same bytes (run under scripts/with-rigs.sh).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QString>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine/platform/keyboard_hook.h"
#include "engine/typing/clipboard_typist.h"
#include "tests/support/x11_rig.h"
#include "ui/clipboard/gui_thread.h"
#include "ui/clipboard/qt_clipboard.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

// A small image with a pixel of its own, as a screenshot tool would copy it.
QImage small_image() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 90));
    image.setPixel(3, 2, qRgb(0, 255, 0));
    return image;
}

std::string small_png() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small_image().save(&buffer, "PNG");
    return bytes.toStdString();
}

// Another program copies `bytes` as `target` (xclip serves it until it loses the clipboard).
void xclip_copy(const std::string& target, const std::string& bytes) {
    FILE* pipe = popen(
        test::bounded("xclip -selection clipboard -t '" + target + "' -i >/dev/null 2>&1").c_str(),
        "w");
    ASSERT_NE(pipe, nullptr) << "xclip could not be started";
    std::fwrite(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
}

std::string xclip_paste(const std::string& target) {
    return test::shell_output("xclip -selection clipboard -o -t '" + target + "' 2>/dev/null");
}

// The targets the clipboard's owner offers, those of the selection protocol aside.
std::set<std::string> data_targets() {
    static const std::set<std::string> protocol = {"TARGETS", "MULTIPLE", "TIMESTAMP",
                                                   "SAVE_TARGETS"};
    std::set<std::string> out;
    std::istringstream lines(xclip_paste("TARGETS"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && !protocol.count(line)) {
            out.insert(line);
        }
    }
    return out;
}

struct Copied {
    const char* what;
    std::string target;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const Copied& c) {
    return out << c.what;
}

class X11RestoreFormatsTest : public ::testing::TestWithParam<Copied> {
  protected:
    void SetUp() override {
        if (!test::have_display() || !QCoreApplication::instance()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        if (std::string(VOCARRA_KEY_WINDOW).empty()) {
            GTEST_SKIP() << "the key window was not built";
        }
        clipboard = std::make_shared<QtClipboard>();
        typist = std::make_unique<ClipboardTypist>(clipboard, make_keyboard_hook());
        window = std::make_unique<test::KeyWindow>(VOCARRA_KEY_WINDOW);
        ASSERT_TRUE(window->wait_focused()) << "the key window never had the focus";
    }

    // Waits until `check` holds, polling every 20 ms for at most `limit`.
    template <class Check>
    static bool within(std::chrono::milliseconds limit, Check check) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static bool qt_offers(const std::string& format) {
        return call_on_gui_thread(
            [format] {
                const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
                return mime && mime->hasFormat(QString::fromStdString(format));
            },
            "clipboard");
    }

    std::shared_ptr<QtClipboard> clipboard;
    std::unique_ptr<ClipboardTypist> typist;
    std::unique_ptr<test::KeyWindow> window;
};

TEST_P(X11RestoreFormatsTest, EveryCopiedTargetComesBackWithItsBytes) {
    const Copied& copied = GetParam();
    xclip_copy(copied.target, copied.bytes);
    ASSERT_EQ(xclip_paste(copied.target), copied.bytes) << "xclip did not take the copy";
    std::map<std::string, std::string> before;
    for (const std::string& target : data_targets()) {
        before[target] = xclip_paste(target);
    }
    ASSERT_TRUE(before.count(copied.target)) << "xclip does not offer " << copied.target;
    // Qt learns of another program's copy through an X event, a moment after the copy.
    ASSERT_TRUE(within(2s, [&] { return qt_offers(copied.target); }))
        << "Qt never saw the copy of " << copied.target;

    typist->type_into_active_app("dictated");
    EXPECT_TRUE(window->wait_for_line("text dictated")) << window->text();

    // The restore follows the paste after its delay.
    EXPECT_TRUE(within(4s, [&] { return xclip_paste(copied.target) == copied.bytes; }))
        << copied.target << " did not come back; the clipboard offers "
        << ::testing::PrintToString(data_targets());
    const std::set<std::string> after = data_targets();
    for (const auto& [target, bytes] : before) {
        EXPECT_TRUE(after.count(target)) << target << " is missing after the restore";
        EXPECT_EQ(xclip_paste(target), bytes) << "the bytes of " << target << " changed";
    }
    // Qt may offer a format under further names of its own (a file list also as
    // text/plain and text/x-moz-url), never an empty one.
    for (const std::string& target : after) {
        EXPECT_NE(xclip_paste(target), "") << target << " is offered empty after the restore";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, X11RestoreFormatsTest,
    ::testing::Values(
        Copied{"a screenshot", "image/png", small_png()},
        Copied{"rich text", "text/html",
               "<meta charset=\"utf-8\"><b>Grüße</b> aus <i>Köln</i> &amp; <a "
               "href=\"https://example.org/\">link</a>"},
        Copied{"files", "text/uri-list",
               "file:///home/user/Pictures/a%20b.png\r\nfile:///home/user/notes.txt\r\n"}),
    [](const ::testing::TestParamInfo<Copied>& param_info) {
        std::string name;
        for (const char* c = param_info.param.what; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name += *c;
            }
        }
        return name;
    });

// An image held as a decoded picture, with no image/* format of its own (a Qt program's
// copied QImage; on Windows every copied bitmap): it comes back as the same picture.
class X11RestoreImageTest : public X11RestoreFormatsTest {};

TEST_F(X11RestoreImageTest, ADecodedImageComesBackAsTheSamePicture) {
    call_on_gui_thread(
        [] {
            QGuiApplication::clipboard()->setImage(small_image());
            return true;
        },
        "clipboard");
    ASSERT_TRUE(within(2s, [] { return !xclip_paste("image/png").empty(); }))
        << "the copied image is not offered as image/png";

    typist->type_into_active_app("dictated");
    EXPECT_TRUE(window->wait_for_line("text dictated")) << window->text();

    QImage back;
    EXPECT_TRUE(within(4s,
                       [&] {
                           const std::string png = xclip_paste("image/png");
                           back = QImage::fromData(
                               QByteArray(png.data(), static_cast<qsizetype>(png.size())));
                           return !back.isNull();
                       }))
        << "no image came back; the clipboard offers " << ::testing::PrintToString(data_targets());
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), small_image());
}

}  // namespace
}  // namespace vocarra
