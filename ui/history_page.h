#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QListView;
class QModelIndex;
class QPlainTextEdit;
class QStackedWidget;

namespace vocarra {

class HistoryList;
class HistoryListModel;
struct HistoryItem;
class PageHost;

// The History page: the entries newest first with a search field, and the chosen entry
// in a card where it can be copied, deleted or fixed (a fix teaches a correction).
class HistoryPage final : public QWidget {
    Q_OBJECT

  public:
    HistoryPage(PageHost& host, HistoryList& history, QWidget* parent = nullptr);

    // Fills the list again from the history and the search text, keeping the selection.
    void refresh();
    // Shows the entry in the card and highlights its row, as a click on the row does.
    void select_entry(std::uint64_t id);

  signals:
    // A fix taught a correction: the settings hold the new corrections list.
    void corrections_changed();

  private:
    // The page's parts: the title with the search field and the list's buttons, the list
    // (or the text that says it is empty), and the card of the selected entry.
    QLayout* build_top_row();
    QWidget* build_list();
    QWidget* build_detail_card();

    // Shows the entry in the detail card and makes it the one acted on; false (nothing
    // selected) when it is no longer in the list. Leaves the rows alone.
    bool show_entry(std::uint64_t id);
    // Follows the list's current row, moved by mouse or keyboard.
    void follow_current_row(const QModelIndex& current);
    // The selected entry, when it is still in the list and has its texts.
    const HistoryItem* selected_item() const;
    // Empties the detail card: nothing is selected.
    void clear_detail();

    void copy_selected();
    void save_fix();
    void delete_selected();
    void clear_history();
    void export_history();

    PageHost& host_;
    HistoryList& history_;
    std::optional<std::uint64_t> selected_;

    QLineEdit* search_ = nullptr;
    QStackedWidget* list_stack_ = nullptr;
    QListView* list_ = nullptr;
    HistoryListModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* when_ = nullptr;
    QPlainTextEdit* clean_box_ = nullptr;
    QPlainTextEdit* raw_box_ = nullptr;
};

}  // namespace vocarra
