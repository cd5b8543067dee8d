#pragma once

#include <QFont>
#include <QString>

namespace vocarra {

// The window's palette. No other colour is used, except REFUSE_HOVER.
inline constexpr const char* NAVY = "#0e0e17";
inline constexpr const char* NAVY2 = "#14141f";
inline constexpr const char* CARD = "#1b1b29";
inline constexpr const char* CARD2 = "#232334";
inline constexpr const char* GOLD = "#d4aa4f";
inline constexpr const char* GOLD_DIM = "#a8863a";
inline constexpr const char* PINK = "#f2b8bf";
inline constexpr const char* CREAM = "#f3e9d8";
inline constexpr const char* MUTED = "#8b8ba0";
inline constexpr const char* TEXT = "#f4f1ea";
// Hover colour of the buttons that refuse or destroy.
inline constexpr const char* REFUSE_HOVER = "#3a2430";

// "Segoe UI" at `size` points; where it is missing the system picks from the
// fallbacks, but the requested family stays "Segoe UI".
QFont ui_font(int size, bool bold = false);

// Style sheet of a push button with rounded corners.
QString button_style(const char* bg, const char* hover, const char* fg, int radius);
// Style sheet of a multi-line text box inside a card.
QString text_box_style(const char* bg, const char* fg, int radius);
// Style sheet of a label in the given colour on a transparent background.
QString label_style(const char* fg);

// The program-wide style sheet and dark palette; set once on the QApplication.
void apply_dark_theme();

}  // namespace vocarra
