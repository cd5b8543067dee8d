#pragma once

#include <QImage>

namespace vocarra {

// The tray's icon: the program's icon.png, else its icon.ico, scaled to 128 x 128; a
// gold circle on a transparent 64 x 64 square when neither can be read.
QImage tray_image();

}  // namespace vocarra
