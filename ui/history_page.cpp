#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <functional>

#include "core/constants.h"
#include "text/text.h"
#include "ui/app.h"
#include "ui/button_flow.h"
#include "ui/history_model.h"
#include "ui/history_text.h"
#include "ui/theme.h"

namespace vocarra {

namespace {

QPushButton* button(const QString& text, QWidget* parent, int w, int h, const char* bg,
                    const char* hover, const char* fg, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    size_button(b, w, h);
    b->setStyleSheet(button_style(bg, hover, fg, h / 2));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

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

void App::_build_history(QWidget* page) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->addWidget(make_label(QStringLiteral("History"), page, 22, true, CREAM));
    top->addSpacing(10);
    search_var = new QLineEdit(page);
    search_var->setObjectName(QStringLiteral("search_var"));
    search_var->setPlaceholderText(QStringLiteral("Search..."));
    search_var->setFixedSize(240, 32);
    search_var->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 16px;"
                       " padding: 0 12px; }")
            .arg(CARD, TEXT));
    QObject::connect(search_var, &QLineEdit::textChanged, page, [this] { refresh_history(); });
    top->addWidget(search_var);
    top->addSpacing(10);
    top->addStretch(1);
    auto* export_btn =
        button(QStringLiteral("Save to text file"), page, 130, 32, CARD, CARD2, TEXT, "export_btn");
    QObject::connect(export_btn, &QPushButton::clicked, page, [this] { export_history(); });
    top->addWidget(export_btn);
    top->addSpacing(8);
    auto* clear_btn =
        button(QStringLiteral("Clear all"), page, 90, 32, CARD, CARD2, TEXT, "clear_btn");
    QObject::connect(clear_btn, &QPushButton::clicked, page, [this] { clear_history(); });
    top->addWidget(clear_btn);
    col->addLayout(top);

    auto* body = new QHBoxLayout();
    body->setSpacing(14);

    // The list, or the empty-state text in its place.
    list_stack = new QStackedWidget(page);
    list_stack->setObjectName(QStringLiteral("list_stack"));
    // 340 wide where the window has the room; a narrow window shares the width with the
    // detail card.
    list_stack->setMinimumWidth(240);
    list_stack->setMaximumWidth(340);
    list_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    list_stack->setStyleSheet(
        QStringLiteral("QStackedWidget#list_stack { background: %1; border-radius: 14px; }")
            .arg(NAVY2));
    history_model = new HistoryListModel(page);
    list_frame = new QListView(list_stack);
    list_frame->setObjectName(QStringLiteral("list_frame"));
    list_frame->setModel(history_model);
    list_frame->setFont(ui_font(12));
    list_frame->setUniformItemSizes(true);
    list_frame->setSelectionMode(QAbstractItemView::SingleSelection);
    list_frame->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_frame->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_frame->setTextElideMode(Qt::ElideRight);
    list_frame->setStyleSheet(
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
    QObject::connect(list_frame->selectionModel(), &QItemSelectionModel::currentChanged, page,
                     [this](const QModelIndex& current) { _follow_current_row(current); });
    QObject::connect(list_frame, &QListView::clicked, page, [this](const QModelIndex& index) {
        select_entry(index.data(HistoryListModel::IdRole).toULongLong());
    });
    new KeyAction(list_frame, Qt::Key_Delete, [this] { delete_selected(); });
    history_empty = new QLabel(
        QStringLiteral("Nothing here yet.\nTap the hotkey and say something."), list_stack);
    history_empty->setObjectName(QStringLiteral("history_empty"));
    history_empty->setStyleSheet(label_style(MUTED));
    history_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    history_empty->setContentsMargins(14, 10, 10, 10);
    list_stack->addWidget(list_frame);
    list_stack->addWidget(history_empty);
    body->addWidget(list_stack, 34);

    auto* card = _card(page);
    auto* d = new QVBoxLayout(card);
    d->setContentsMargins(18, 16, 18, 16);
    d->setSpacing(8);
    detail_when = make_label(QString::fromLatin1(PICK), card, 12, false, MUTED);
    detail_when->setObjectName(QStringLiteral("detail_when"));
    detail_when->setWordWrap(true);
    d->addWidget(detail_when);
    detail_box = new QPlainTextEdit(card);
    detail_box->setObjectName(QStringLiteral("detail_box"));
    detail_box->setFont(ui_font(13));
    detail_box->setStyleSheet(text_box_style(CARD2, TEXT, 12));
    d->addWidget(detail_box, 1);
    d->addWidget(
        make_label(QStringLiteral("What it heard (before cleanup)"), card, 11, false, MUTED));
    raw_box = new QPlainTextEdit(card);
    raw_box->setObjectName(QStringLiteral("raw_box"));
    raw_box->setFont(ui_font(11));
    raw_box->setStyleSheet(text_box_style(CARD2, MUTED, 12));
    raw_box->setFixedHeight(70);
    d->addWidget(raw_box);
    auto* actions = new ButtonFlow(8, card);
    auto* copy = button(QStringLiteral("Copy"), card, 90, 32, GOLD, GOLD_DIM, NAVY, "copy_btn");
    QObject::connect(copy, &QPushButton::clicked, card, [this] { copy_selected(); });
    auto* del =
        button(QStringLiteral("Delete"), card, 90, 32, CARD2, REFUSE_HOVER, TEXT, "delete_btn");
    QObject::connect(del, &QPushButton::clicked, card, [this] { delete_selected(); });
    auto* fix = button(QStringLiteral("Save fix (teaches it)"), card, 150, 32, CARD2, CARD, GOLD,
                       "fix_btn");
    QObject::connect(fix, &QPushButton::clicked, card, [this] { save_fix(); });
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
    body->addWidget(card, 29);
    col->addLayout(body, 1);

    refresh_history();
}

void App::refresh_history() {
    if (history_model == nullptr) {
        return;
    }
    const QString filter = search_var->text().trimmed().toLower();
    std::vector<HistoryListModel::Row> rows;
    rows.reserve(std::min<std::size_t>(history.size(), MAX_HISTORY));
    int selected_row = -1;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        const Json& r = it->record;
        if (!is_displayable(r)) {
            continue;  // kept in the file, but there is nothing to show
        }
        if (!filter.isEmpty() &&
            !QString::fromStdString(r["clean"].get<std::string>()).toLower().contains(filter) &&
            !QString::fromStdString(r["raw"].get<std::string>()).toLower().contains(filter)) {
            continue;
        }
        if (rows.size() == MAX_HISTORY) {
            break;
        }
        if (selected_entry && *selected_entry == it->id) {
            selected_row = static_cast<int>(rows.size());
        }
        rows.push_back({it->id, QString::fromStdString(history_row_text(r))});
    }
    const bool empty = rows.empty();
    history_model->set_rows(std::move(rows));
    if (selected_row >= 0) {
        list_frame->setCurrentIndex(history_model->index(selected_row));
    } else {
        list_frame->clearSelection();
    }
    list_stack->setCurrentWidget(empty ? static_cast<QWidget*>(history_empty) : list_frame);
}

HistoryItem* App::_selected_item() {
    if (!selected_entry) {
        return nullptr;
    }
    for (HistoryItem& item : history) {
        if (item.id == *selected_entry) {
            return is_displayable(item.record) ? &item : nullptr;
        }
    }
    return nullptr;
}

bool App::_show_entry(std::uint64_t id) {
    selected_entry = id;
    HistoryItem* item = _selected_item();
    if (item == nullptr) {
        selected_entry.reset();
        return false;
    }
    const Json& r = item->record;
    detail_when->setText(QString::fromStdString(history_heading(r)));
    detail_box->setPlainText(QString::fromStdString(r["clean"].get<std::string>()));
    raw_box->setPlainText(QString::fromStdString(r["raw"].get<std::string>()));
    return true;
}

void App::select_entry(std::uint64_t id) {
    _show_entry(id);
    refresh_history();
}

void App::_follow_current_row(const QModelIndex& current) {
    if (!current.isValid()) {
        return;  // the rows are being replaced; refresh_history puts the row back
    }
    const std::uint64_t id = current.data(HistoryListModel::IdRole).toULongLong();
    if (selected_entry == id) {
        return;
    }
    // The list already highlights the row: no refresh, which would replace the rows
    // under the view while it moves.
    _show_entry(id);
    if (!list_frame->selectionModel()->isSelected(current)) {
        list_frame->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    }
}

void App::copy_selected() {
    HistoryItem* item = _selected_item();
    if (item == nullptr) {
        return;
    }
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(item->record["clean"].get<std::string>()));
    set_state_text(QStringLiteral("Copied to clipboard"));
}

void App::save_fix() {
    HistoryItem* item = _selected_item();
    if (item == nullptr) {
        return;
    }
    // The box gives back some characters of the stored text changed (U+00A0 as a space,
    // U+2028 and U+2029 as line breaks): an edit is measured against the text as shown.
    const std::string shown =
        text_as_shown(item->record["clean"].get<std::string>()).trimmed().toStdString();
    const std::string edited = detail_box->toPlainText().trimmed().toStdString();
    if (edited.empty() || edited == shown) {
        set_state_text(QStringLiteral("Nothing changed"));
        return;
    }
    const std::optional<Replacement> pair = learn_from_edit(shown, edited);
    item->record["clean"] = edited;
    if (!_save_history()) {
        return;
    }
    if (pair) {
        std::vector<Replacement> list;
        const QString heard = QString::fromStdString(pair->heard).toLower();
        for (Replacement& r : settings.replacements()) {
            if (QString::fromStdString(r.heard).toLower() != heard) {
                list.push_back(std::move(r));
            }
        }
        list.push_back(*pair);
        settings.set("replacements", replacements_to_json(list));
        if (!_save_settings_file()) {
            return;
        }
        _refresh_words_boxes();
        set_state_text(
            QString::fromStdString("Learned: '" + pair->heard + "' -> '" + pair->typed + "'"));
    } else {
        set_state_text(QStringLiteral("Fix saved"));
    }
    refresh_history();
}

void App::delete_selected() {
    HistoryItem* item = _selected_item();
    if (item == nullptr) {
        return;
    }
    const std::uint64_t id = item->id;
    std::erase_if(history, [id](const HistoryItem& h) { return h.id == id; });
    const bool saved = _save_history();
    selected_entry.reset();
    detail_box->clear();
    raw_box->clear();
    detail_when->setText(QString::fromLatin1(PICK));
    refresh_history();
    (void)saved;  // a failure is on the state line; the entry is gone from the list
}

void App::clear_history() {
    if (!options.dialogs->ask_yes_no(root.get(),
                                     QStringLiteral("Delete all history? This can't be undone."))) {
        return;
    }
    history.clear();
    _save_history();
    selected_entry.reset();
    detail_box->clear();
    raw_box->clear();
    detail_when->setText(QString::fromLatin1(PICK));
    refresh_history();
}

void App::export_history() {
    std::vector<const Json*> entries;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (is_displayable(it->record)) {
            entries.push_back(&it->record);
        }
    }
    if (entries.empty()) {
        options.dialogs->info(root.get(), QStringLiteral("Nothing to save yet."));
        return;
    }
    const QString today = QString::fromStdString(format_time_english("%Y-%m-%d", local_now()));
    const QString suggested = QDir::home().filePath(QStringLiteral("Documents/Vocarra history ") +
                                                    today + QStringLiteral(".txt"));
    const QString path =
        options.dialogs->save_file(root.get(), QStringLiteral("Save history as"), suggested,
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
        options.dialogs->error(root.get(),
                               QStringLiteral("Couldn't save: ") + QString::fromUtf8(e.what()));
        return;
    }
    set_state_text(QStringLiteral("History saved"));
}

}  // namespace vocarra
