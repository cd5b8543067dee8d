#include "ui/history_text.h"

#include <QDateTime>
#include <QTextDocument>
#include <charconv>
#include <stdexcept>

#include "core/history.h"
#include "core/json_file.h"
#include "core/utf8.h"

namespace vocarra {

namespace {

constexpr const char* MONTHS[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
constexpr const char* DAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    static constexpr int D[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : D[m - 1];
}

// 0 = Sunday.
int weekday(int y, int m, int d) {
    static constexpr int T[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) {
        y -= 1;
    }
    return (y + y / 4 - y / 100 + y / 400 + T[m - 1] + d) % 7;
}

bool read_number(std::string_view s, std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) {
        return false;
    }
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return std::from_chars(s.data() + pos, s.data() + pos + len, out).ec == std::errc();
}

std::string two(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::optional<LocalTime> parse_entry_time(std::string_view s) {
    LocalTime t;
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':') {
        return std::nullopt;
    }
    if (!read_number(s, 0, 4, t.year) || !read_number(s, 5, 2, t.month) ||
        !read_number(s, 8, 2, t.day) || !read_number(s, 11, 2, t.hour) ||
        !read_number(s, 14, 2, t.minute) || !read_number(s, 17, 2, t.second)) {
        return std::nullopt;
    }
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

LocalTime local_now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return LocalTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

std::string format_time_english(std::string_view f, const LocalTime& t) {
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 == f.size()) {
            out += f[i];
            continue;
        }
        const char c = f[++i];
        const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        switch (c) {
            case 'a':
                out += std::string(DAYS[weekday(t.year, t.month, t.day)]).substr(0, 3);
                break;
            case 'A':
                out += DAYS[weekday(t.year, t.month, t.day)];
                break;
            case 'b':
                out += std::string(MONTHS[t.month - 1]).substr(0, 3);
                break;
            case 'B':
                out += MONTHS[t.month - 1];
                break;
            case 'd':
                out += two(t.day);
                break;
            case 'm':
                out += two(t.month);
                break;
            case 'Y':
                out += std::to_string(t.year);
                break;
            case 'H':
                out += two(t.hour);
                break;
            case 'I':
                out += two(hour12);
                break;
            case 'M':
                out += two(t.minute);
                break;
            case 'S':
                out += two(t.second);
                break;
            case 'p':
                out += t.hour < 12 ? "AM" : "PM";
                break;
            case '%':
                out += '%';
                break;
            default:
                out += '%';
                out += c;
        }
    }
    return out;
}

std::string preview_text(std::string_view clean) {
    std::string line(clean);
    for (char& ch : line) {
        if (ch == '\n') {
            ch = ' ';
        }
    }
    // Count code points: every byte that does not continue a UTF-8 sequence starts one.
    std::size_t points = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!utf8::is_continuation(static_cast<unsigned char>(line[i]))) {
            if (points == 80) {
                return line.substr(0, i) + "...";
            }
            ++points;
        }
    }
    return line;
}

QString text_as_shown(const std::string& text) {
    // The text boxes keep their text in a QTextDocument; its plain text is what they give.
    QTextDocument document;
    document.setPlainText(QString::fromStdString(text));
    return document.toPlainText();
}

std::string history_row_text(const HistoryEntry& e) {
    const auto t = parse_entry_time(e.time);
    const std::string date = t ? format_time_english("%b %d \u00B7 %I:%M %p", *t) : e.time;
    return date + "\n" + preview_text(e.clean);
}

std::string history_heading(const HistoryEntry& e) {
    const auto t = parse_entry_time(e.time);
    const std::string when = t ? format_time_english("%A, %b %d %Y \u00B7 %I:%M %p", *t) : e.time;
    const std::string secs = e.seconds ? format_decimal(*e.seconds) : "?";
    const std::string mode = e.mode ? cleanup_mode_text(*e.mode) : "";
    std::string heading = when + "   \u00B7   " + secs + "s   \u00B7   " + mode + " mode";
    if (e.quick_cleanup) {
        heading += "   \u00B7   " + quick_cleanup_note(*e.quick_cleanup);
    }
    return heading;
}

void write_history_export(std::ostream& out, const std::vector<const HistoryEntry*>& newest_first,
                          const LocalTime& saved_at) {
    const auto crlf = [](std::string_view text) {
        std::string s;
        for (char ch : text) {
            if (ch == '\n') {
                s += '\r';
            }
            s += ch;
        }
        return s;
    };
    out << "Vocarra history - saved " << format_time_english("%b %d, %Y %I:%M %p", saved_at)
        << "\r\n"
        << std::string(60, '=') << "\r\n\r\n";
    for (const HistoryEntry* e : newest_first) {
        const auto t = parse_entry_time(e->time);
        if (!t) {
            out.flush();
            throw std::runtime_error("unreadable time '" + e->time + "'");
        }
        out << "[" << format_time_english("%b %d, %Y  %I:%M %p", *t) << "]\r\n"
            << crlf(e->clean) << "\r\n\r\n";
    }
}

}  // namespace vocarra
