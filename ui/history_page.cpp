#include "ui/history_page.h"

#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "core/constants.h"
#include "core/history_list.h"
#include "core/settings.h"
#include "text/text.h"
#include "ui/button_flow.h"
#include "ui/dialogs.h"
#include "ui/history_model.h"
#include "ui/history_text.h"
#include "ui/page_host.h"
#include "ui/theme.h"

namespace vocarra {

namespace {

constexpr const char* PICK = "Pick an entry on the left";

// Runs `act` for a press of `key` without modifiers on `target` (and keeps the key from
// the widget itself). Lives as long as the widget.
class KeyAction final : public QObject {
  public:
    KeyAction(QWidget* target, int key, std::function<void()> act)
        : QObject(target), key_(key), act_(std::move(act)) {
        target->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* press = static_cast<QKeyEvent*>(event);
            if (press->key() == key_ && (press->modifiers() & ~Qt::KeypadModifier) == 0) {
                act_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    int key_;
    std::function<void()> act_;
};

}  // namespace

HistoryPage::HistoryPage(PageHost& host, HistoryList& history, QWidget* parent)
    : QWidget(parent), host_(host), history_(history) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addLayout(build_top_row());
    auto* body = new QHBoxLayout();
    body->setSpacing(14);
    body->addWidget(build_list(), 34);
    body->addWidget(build_detail_card(), 29);
    col->addLayout(body, 1);
    refresh();
}

QLayout* HistoryPage::build_top_row() {
    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->addWidget(make_label(QStringLiteral("History"), this, 22, true, CREAM));
    top->addSpacing(10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search_var"));
    search_->setPlaceholderText(QStringLiteral("Search..."));
    search_->setFixedSize(240, 32);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 16px;"
                       " padding: 0 12px; }")
            .arg(CARD, TEXT));
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    top->addWidget(search_);
    top->addSpacing(10);
    top->addStretch(1);
    auto* export_btn = make_button(QStringLiteral("Save to text file"), this, "export_btn", 130, 32,
                                   CARD, CARD2, TEXT);
    connect(export_btn, &QPushButton::clicked, this, [this] { export_history(); });
    top->addWidget(export_btn);
    top->addSpacing(8);
    auto* clear_btn =
        make_button(QStringLiteral("Clear all"), this, "clear_btn", 90, 32, CARD, CARD2, TEXT);
    connect(clear_btn, &QPushButton::clicked, this, [this] { clear_history(); });
    top->addWidget(clear_btn);
    return top;
}

QWidget* HistoryPage::build_list() {
    // The list, or the empty-state text in its place.
    list_stack_ = new QStackedWidget(this);
    list_stack_->setObjectName(QStringLiteral("list_stack"));
    // 340 wide where the window has the room; a narrow window shares the width with the
    // detail card.
    list_stack_->setMinimumWidth(240);
    list_stack_->setMaximumWidth(340);
    list_stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    list_stack_->setStyleSheet(
        QStringLiteral("QStackedWidget#list_stack { background: %1; border-radius: 14px; }")
            .arg(NAVY2));
    model_ = new HistoryListModel(this);
    list_ = new QListView(list_stack_);
    list_->setObjectName(QStringLiteral("list_frame"));
    list_->setModel(model_);
    list_->setFont(ui_font(12));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setStyleSheet(
        QStringLiteral(
            "QListView { background: %1; border: none; border-radius: 14px; padding: 6px 0 6px 6px;"
            " outline: none; }"
            "QListView::item { background: %2; color: %4; border-radius: 12px;"
            " margin: 3px 6px 3px 0; padding: 0 10px; }"
            "QListView::item:hover { background: %3; }"
            "QListView::item:selected { background: %3; color: %4; }")
            .arg(NAVY2, CARD, CARD2, TEXT));
    // The highlighted row is the entry shown and acted on, whether the mouse or the arrow
    // keys moved it. A click on it again shows the stored texts again.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { follow_current_row(current); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        select_entry(index.data(HistoryListModel::IdRole).toULongLong());
    });
    new KeyAction(list_, Qt::Key_Delete, [this] { delete_selected(); });
    empty_ = new QLabel(QStringLiteral("Nothing here yet.\nTap the hotkey and say something."),
                        list_stack_);
    empty_->setObjectName(QStringLiteral("history_empty"));
    empty_->setStyleSheet(label_style(MUTED));
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty_->setContentsMargins(14, 10, 10, 10);
    list_stack_->addWidget(list_);
    list_stack_->addWidget(empty_);
    return list_stack_;
}

QWidget* HistoryPage::build_detail_card() {
    auto* card = make_card(this);
    auto* d = new QVBoxLayout(card);
    d->setContentsMargins(18, 16, 18, 16);
    d->setSpacing(8);
    when_ = make_label(QString::fromLatin1(PICK), card, 12, false, MUTED);
    when_->setObjectName(QStringLiteral("detail_when"));
    when_->setWordWrap(true);
    d->addWidget(when_);
    clean_box_ = new QPlainTextEdit(card);
    clean_box_->setObjectName(QStringLiteral("detail_box"));
    clean_box_->setFont(ui_font(13));
    clean_box_->setStyleSheet(text_box_style(CARD2, TEXT, 12));
    d->addWidget(clean_box_, 1);
    d->addWidget(
        make_label(QStringLiteral("What it heard (before cleanup)"), card, 11, false, MUTED));
    raw_box_ = new QPlainTextEdit(card);
    raw_box_->setObjectName(QStringLiteral("raw_box"));
    raw_box_->setFont(ui_font(11));
    raw_box_->setStyleSheet(text_box_style(CARD2, MUTED, 12));
    raw_box_->setFixedHeight(70);
    d->addWidget(raw_box_);
    auto* actions = new ButtonFlow(8, card);
    auto* copy =
        make_button(QStringLiteral("Copy"), card, "copy_btn", 90, 32, GOLD, GOLD_DIM, NAVY);
    connect(copy, &QPushButton::clicked, this, [this] { copy_selected(); });
    auto* del = make_button(QStringLiteral("Delete"), card, "delete_btn", 90, 32, CARD2,
                            REFUSE_HOVER, TEXT);
    connect(del, &QPushButton::clicked, this, [this] { delete_selected(); });
    auto* fix = make_button(QStringLiteral("Save fix (teaches it)"), card, "fix_btn", 150, 32,
                            CARD2, CARD, GOLD);
    connect(fix, &QPushButton::clicked, this, [this] { save_fix(); });
    auto* hint = make_label(
        QStringLiteral("Edit the text above, then Save fix - Vocarra remembers the correction."),
        card, 10, false, MUTED);
    hint->setWordWrap(true);
    for (QPushButton* b : {copy, del, fix}) {
        actions->add(b);
    }
    d->addWidget(actions);
    // The hint stands under the buttons: beside them it has no room in a window of the
    // default size.
    d->addWidget(hint);
    return card;
}

void HistoryPage::refresh() {
    const QString filter = search_->text().trimmed().toLower();
    std::vector<HistoryListModel::Row> rows;
    rows.reserve(std::min<std::size_t>(history_.size(), MAX_HISTORY));
    int selected_row = -1;
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (!it->entry) {
            continue;  // kept in the file, but there is nothing to show
        }
        const HistoryEntry& e = *it->entry;
        if (!filter.isEmpty() && !QString::fromStdString(e.clean).toLower().contains(filter) &&
            !QString::fromStdString(e.raw).toLower().contains(filter)) {
            continue;
        }
        if (rows.size() == MAX_HISTORY) {
            break;
        }
        if (selected_ == it->id) {
            selected_row = static_cast<int>(rows.size());
        }
        rows.push_back({it->id, QString::fromStdString(history_row_text(e))});
    }
    const bool empty = rows.empty();
    model_->set_rows(std::move(rows));
    if (selected_row >= 0) {
        list_->setCurrentIndex(model_->index(selected_row));
    } else {
        list_->clearSelection();
    }
    list_stack_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
}

const HistoryItem* HistoryPage::selected_item() const {
    if (!selected_) {
        return nullptr;
    }
    const HistoryItem* item = history_.find(*selected_);
    return item != nullptr && item->entry ? item : nullptr;
}

bool HistoryPage::show_entry(std::uint64_t id) {
    selected_ = id;
    const HistoryItem* item = selected_item();
    if (item == nullptr) {
        selected_.reset();
        return false;
    }
    const HistoryEntry& e = *item->entry;
    when_->setText(QString::fromStdString(history_heading(e)));
    clean_box_->setPlainText(QString::fromStdString(e.clean));
    raw_box_->setPlainText(QString::fromStdString(e.raw));
    return true;
}

void HistoryPage::select_entry(std::uint64_t id) {
    show_entry(id);
    refresh();
}

void HistoryPage::follow_current_row(const QModelIndex& current) {
    if (!current.isValid()) {
        return;  // the rows are being replaced; refresh() puts the row back
    }
    const std::uint64_t id = current.data(HistoryListModel::IdRole).toULongLong();
    if (selected_ == id) {
        return;
    }
    // The list already highlights the row: no refresh, which would replace the rows
    // under the view while it moves.
    show_entry(id);
    if (!list_->selectionModel()->isSelected(current)) {
        list_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    }
}

void HistoryPage::clear_detail() {
    selected_.reset();
    clean_box_->clear();
    raw_box_->clear();
    when_->setText(QString::fromLatin1(PICK));
}

void HistoryPage::copy_selected() {
    const HistoryItem* item = selected_item();
    if (item == nullptr) {
        return;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(item->entry->clean));
    host_.set_state_text(QStringLiteral("Copied to clipboard"));
}

void HistoryPage::save_fix() {
    const HistoryItem* item = selected_item();
    if (item == nullptr) {
        return;
    }
    // The box gives back some characters of the stored text changed (U+00A0 as a space,
    // U+2028 and U+2029 as line breaks): an edit is measured against the text as shown.
    const std::string shown = text_as_shown(item->entry->clean).trimmed().toStdString();
    const std::string edited = clean_box_->toPlainText().trimmed().toStdString();
    if (edited.empty() || edited == shown) {
        host_.set_state_text(QStringLiteral("Nothing changed"));
        return;
    }
    const std::optional<Replacement> pair = learn_from_edit(shown, edited);
    history_.set_clean(item->id, edited);
    const SaveResult history_saved = host_.save_history();
    if (history_saved == SaveResult::Failed) {
        return;
    }
    // A file kept from being saved over has said so on the state line; that stays.
    bool all_written = history_saved == SaveResult::Written;
    if (pair) {
        Settings& settings = host_.settings();
        const std::vector<Replacement> learned =
            with_learned_correction(settings.replacements(), *pair);
        settings.edit([&](Settings::Edit& e) { e.replacements(learned); });
        const SaveResult settings_saved = host_.save_settings_file();
        if (settings_saved == SaveResult::Failed) {
            return;
        }
        all_written = all_written && settings_saved == SaveResult::Written;
        emit corrections_changed();
        if (all_written) {
            host_.set_state_text(
                QString::fromStdString("Learned: '" + pair->heard + "' -> '" + pair->typed + "'"));
        }
    } else if (all_written) {
        host_.set_state_text(QStringLiteral("Fix saved"));
    }
    refresh();
}

void HistoryPage::delete_selected() {
    const HistoryItem* item = selected_item();
    if (item == nullptr) {
        return;
    }
    history_.remove(item->id);
    // A failure is on the state line; the entry is gone from the list all the same.
    host_.save_history();
    clear_detail();
    refresh();
}

void HistoryPage::clear_history() {
    if (!host_.dialogs().ask_yes_no(host_.window(),
                                    QStringLiteral("Delete all history? This can't be undone."))) {
        return;
    }
    history_.clear();
    host_.save_history();
    clear_detail();
    refresh();
}

void HistoryPage::export_history() {
    std::vector<const HistoryEntry*> entries;
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (it->entry) {
            entries.push_back(&*it->entry);
        }
    }
    Dialogs& dialogs = host_.dialogs();
    if (entries.empty()) {
        dialogs.info(host_.window(), QStringLiteral("Nothing to save yet."));
        return;
    }
    const QString today = QString::fromStdString(format_time_english("%Y-%m-%d", local_now()));
    const QString suggested = QDir::home().filePath(QStringLiteral("Documents/Vocarra history ") +
                                                    today + QStringLiteral(".txt"));
    const QString path =
        dialogs.save_file(host_.window(), QStringLiteral("Save history as"), suggested,
                          QStringLiteral("Text file (*.txt)"), QStringLiteral("txt"));
    if (path.isEmpty()) {
        return;
    }
    try {
        std::ofstream out;
        out.exceptions(std::ios::failbit | std::ios::badbit);
        try {
            out.open(std::filesystem::path(path.toStdU16String()),
                     std::ios::binary | std::ios::trunc);
        } catch (const std::ios_base::failure&) {
            throw std::runtime_error("cannot open " + path.toStdString() + " for writing");
        }
        write_history_export(out, entries, local_now());
        out.close();
    } catch (const std::exception& e) {
        dialogs.error(host_.window(),
                      QStringLiteral("Couldn't save: ") + QString::fromUtf8(e.what()));
        return;
    }
    host_.set_state_text(QStringLiteral("History saved"));
}

}  // namespace vocarra
