#include "ui/clipboard/qt_clipboard.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/log.h"
#include "ui/clipboard/clipboard_bitmap.h"

namespace vocarra {

namespace {

QClipboard& system_clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        throw std::runtime_error("no clipboard");
    }
    return *clipboard;
}

// Qt's own name for a decoded image. Qt adds it beside any image format it is offered;
// on Windows it is also how a bitmap (CF_DIB) shows, with no image/* format beside it.
// Saved, it holds the image as PNG bytes.
const QString QT_IMAGE = QStringLiteral("application/x-qt-image");

// Names of the X11 selection protocol that Qt lists among the formats of another
// program's clipboard: they carry no data of their own, and Qt answers them itself.
bool is_protocol_target(const QString& name) {
    static const std::array<QString, 7> names = {
        QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),
    };
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool has_image_format(const QStringList& formats) {
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& f) { return f.startsWith(QStringLiteral("image/")); });
}

std::string png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The image Qt decodes, else the system's own bitmap. Qt 6.4 decodes a Windows bitmap from
// the CF_DIBV5 that the system makes out of a CF_DIB, even where it reads "CF_DIB" (its
// fallback), and not every such CF_DIBV5 is one it reads: Wine's (a 124-byte header for
// 24-bit BI_RGB pixels, no masks) gives a null image. The CF_DIB itself is read then.
QImage image_of(const QMimeData& mime) {
    QImage image = qvariant_cast<QImage>(mime.imageData());
    if (image.isNull()) {
        const std::optional<std::string> dib = clipboard_bitmap();
        if (dib && dib->size() <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            image = QImage::fromData(reinterpret_cast<const uchar*>(dib->data()),
                                     static_cast<int>(dib->size()), "DIB");
        }
    }
    return image;
}

ClipboardContents contents_of(const QMimeData& mime) {
    ClipboardContents contents;
    const QStringList formats = mime.formats();
    for (const QString& name : formats) {
        if (is_protocol_target(name)) {
            continue;
        }
        if (name == QT_IMAGE) {
            // Kept only when no image/* format holds the image's own bytes, as from a
            // Windows bitmap.
            if (!has_image_format(formats) && mime.hasImage()) {
                const QImage image = image_of(mime);
                if (!image.isNull()) {
                    contents.formats.push_back({QT_IMAGE.toStdString(), png_bytes(image)});
                } else {
                    log("Clipboard: its image could not be read - it will not come back after "
                        "the paste");
                }
            }
            continue;
        }
        const QByteArray data = mime.data(name);
        contents.formats.push_back({name.toStdString(), data.toStdString()});
    }
    return contents;
}

std::unique_ptr<QMimeData> mime_of(const ClipboardContents& contents) {
    auto mime = std::make_unique<QMimeData>();
    for (const ClipboardContents::Format& f : contents.formats) {
        const QByteArray data(f.data.data(), static_cast<qsizetype>(f.data.size()));
        if (f.name == QT_IMAGE.toStdString()) {
            mime->setImageData(QImage::fromData(data, "PNG"));
        } else {
            mime->setData(QString::fromStdString(f.name), data);
        }
    }
    return mime;
}

// Every format of one selection (see QtClipboard::save); nullopt for a selection the
// system does not have.
std::optional<ClipboardContents> save_mode(QClipboard::Mode mode, const GuiCallLimits& limits) {
    return call_on_gui_thread(
        [mode] {
            QClipboard& clipboard = system_clipboard();
            if (mode == QClipboard::Selection && !clipboard.supportsSelection()) {
                return std::optional<ClipboardContents>();
            }
            const QMimeData* mime = clipboard.mimeData(mode);
            return std::optional<ClipboardContents>(mime ? contents_of(*mime)
                                                         : ClipboardContents{});
        },
        "clipboard", limits);
}

// Owns one selection with exactly the saved formats; empty contents empty it.
void restore_mode(QClipboard::Mode mode, const ClipboardContents& contents,
                  const GuiCallLimits& limits) {
    call_on_gui_thread(
        [mode, contents] {
            QClipboard& clipboard = system_clipboard();
            if (contents.formats.empty()) {
                clipboard.clear(mode);
            } else {
                clipboard.setMimeData(mime_of(contents).release(), mode);  // Qt owns it now
            }
            return true;
        },
        "clipboard", limits);
}

}  // namespace

std::optional<std::string> QtClipboard::read() {
    return call_on_gui_thread(
        [] { return std::optional<std::string>(system_clipboard().text().toStdString()); },
        "clipboard", limits_);
}

void QtClipboard::write(const std::string& text) {
    call_on_gui_thread(
        [text] {
            QString wanted = QString::fromStdString(text);
            QClipboard& clipboard = system_clipboard();
            // The dictation carries the hint that clipboard managers keep no copy of it.
            auto mime = std::make_unique<QMimeData>();
            mime->setText(wanted);
            mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
            clipboard.setMimeData(mime.release());  // Qt owns it now
            if (clipboard.text() != wanted) {
                throw std::runtime_error("the clipboard did not take the text");
            }
            return true;
        },
        "clipboard", limits_);
}

// What is kept: on X11 every target of the selection with its bytes (the protocol's own
// targets aside), so an image, an HTML copy or a file list comes back as it was. On Windows
// Qt maps the clipboard formats to mime types: text, HTML, file lists (CF_HDROP), images
// (PNG as is, a bitmap decoded and kept as PNG) and every registered format (under Qt's
// "application/x-qt-windows-mime;value=..." names) come back; formats Qt does not map
// (metafiles, palettes, owner-drawn and private GDI formats, the locale of a text) do not.
std::optional<ClipboardContents> QtClipboard::save() {
    return save_mode(QClipboard::Clipboard, limits_);
}

void QtClipboard::restore(const ClipboardContents& contents) {
    restore_mode(QClipboard::Clipboard, contents, limits_);
}

std::optional<ClipboardContents> QtClipboard::save_primary() {
    return save_mode(QClipboard::Selection, limits_);
}

void QtClipboard::restore_primary(const ClipboardContents& contents) {
    restore_mode(QClipboard::Selection, contents, limits_);
}

}  // namespace vocarra
