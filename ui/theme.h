#pragma once

#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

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

// The window's font at `pixels` pixels, the unit of every other measure of the layout.
// "Segoe UI" where it is installed; elsewhere a family of about its widths (Liberation
// Sans, metric-compatible with Arial, installed by the bootstrap), and only then the
// wider DejaVu Sans.
QFont ui_font(int pixels, bool bold = false);

// A label in the window's font and the given colour on a transparent background.
QLabel* make_label(const QString& text, QWidget* parent, int pixels, bool bold, const char* colour);

// A card of the pages: a rounded panel in the card colour (object name "card").
QFrame* make_card(QWidget* parent);

// A push button with round ends in the given colours, sized by size_button, with the
// pointing hand over it and the object name `name`.
QPushButton* make_button(const QString& text, QWidget* parent, const char* name, int width,
                         int height, const char* bg, const char* hover, const char* fg);

// A button `height` high and `width` wide, wider when its text needs it (also after the
// text changes).
void size_button(QPushButton* button, int width, int height);

// `text` with invisible break points (U+200B) after the separators of paths, so that a
// wrapped label can break a long path instead of cutting it.
QString breakable(QString text);

// Style sheet of a push button with rounded corners.
QString button_style(const char* bg, const char* hover, const char* fg, int radius);
// Style sheet of a multi-line text box inside a card.
QString text_box_style(const char* bg, const char* fg, int radius);
// Style sheet of a label in the given colour on a transparent background.
QString label_style(const char* fg);

// The program-wide style sheet and dark palette; set once on the QApplication.
void apply_dark_theme();

}  // namespace vocarra
