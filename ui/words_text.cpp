#include "ui/words_text.h"

#include <QString>
#include <QStringList>

namespace vocarra {

namespace {

// Splits like the text box's lines: "\n", "\r\n" and lone "\r" all end a line.
QStringList box_lines(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s.split(QChar('\n'));
}

}  // namespace

std::string vocab_box_text(const std::vector<std::string>& vocab) {
    std::string out;
    for (std::size_t i = 0; i < vocab.size(); ++i) {
        out += (i ? "\n" : "") + vocab[i];
    }
    return out;
}

std::string corrections_box_text(const std::vector<Replacement>& replacements) {
    std::string out;
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        out += (i ? "\n" : "") + replacements[i].heard + " => " + replacements[i].typed;
    }
    return out;
}

WordLists parse_word_boxes(std::string_view vocab_text, std::string_view corrections_text) {
    WordLists out;
    for (const QString& line : box_lines(vocab_text)) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) {
            out.vocab.push_back(t.toStdString());
        }
    }
    for (const QString& line : box_lines(corrections_text)) {
        const qsizetype at = line.indexOf(QStringLiteral("=>"));
        if (at < 0) {
            continue;
        }
        const QString heard = line.left(at).trimmed();
        const QString typed = line.mid(at + 2).trimmed();
        if (!heard.isEmpty()) {
            out.replacements.push_back({heard.toStdString(), typed.toStdString()});
        }
    }
    return out;
}

}  // namespace vocarra
