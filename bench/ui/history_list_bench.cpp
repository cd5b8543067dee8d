// Refreshing the History list with 300 entries, as on every keystroke in the search field,
// against the straightforward alternative of rebuilding 300 row buttons.
//
// Figures printed after the table:
//   - the History page's refresh (model reset, view laid out and painted) against 16 ms;
//   - the 300-button rebuild divided by the refresh: how much the model/view list saves.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "core/history_list.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/history_page.h"
#include "ui/history_text.h"
#include "ui/theme.h"

namespace {

using namespace vocarra;

class IdleEngine final : public EngineControl {
  public:
    bool recording() const override { return false; }
    void toggle() override {}
    void cancel() override {}
    void use_cancelled() override {}
    MicLevel mic_level() const override { return {}; }
    void start_monitor(std::optional<int>) override {}
    void stop_monitor() override {}
    float monitor_level() const override { return 0.0f; }
    void load_models() override {}
    void ensure_cleaner() override {}
    void install_hotkey() override {}
    void start_hotkey() override {}
};

Json history_of(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        Json e = Json::object();
        e["time"] =
            "2026-03-05T09:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":00";
        e["raw"] = "so um I think we should send the report to mira before friday number " +
                   std::to_string(i);
        e["clean"] = "I think we should send the report to Mira before Friday, number " +
                     std::to_string(i) + ". Then we talk about the\nnext quarter.";
        e["seconds"] = 1.5;
        e["mode"] = "fast";
        list.push_back(e);
    }
    return list;
}

struct Fixture {
    Fixture() {
        dir = std::filesystem::temp_directory_path() / "vocarra-history-bench";
        std::filesystem::remove_all(dir);
        set_paths(locate_paths(dir.string(), dir));
        prepare_data_folder(paths());
        Json s = Json::object();
        s["disclaimer_accepted"] = true;
        save_json(paths().SETTINGS_FILE, s);
        save_json(paths().HISTORY_FILE, history_of(300));
        AppOptions o;
        o.engine_factory = [](Settings&, UiQueue&) { return std::make_unique<IdleEngine>(); };
        o.list_mics = [] { return MicDevices{}; };
        o.run_in_background = [](std::function<void()>) {};
        o.exit_process = [](int) {};
        app = std::make_unique<App>(std::move(o));
        QMainWindow* window = app->main_window();
        window->show();
        window->findChild<QPushButton*>(QStringLiteral("nav_history"))->click();
        QApplication::processEvents();
        page = window->findChild<HistoryPage*>(QStringLiteral("page_history"));
        list = window->findChild<QListView*>(QStringLiteral("list_frame"));
        search = window->findChild<QLineEdit*>(QStringLiteral("search_var"));
    }
    ~Fixture() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<App> app;
    HistoryPage* page = nullptr;
    QListView* list = nullptr;
    QLineEdit* search = nullptr;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RefreshHistory300(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.page->refresh();
        f.list->repaint();  // lay out and paint the visible rows now
    }
    state.counters["rows"] = f.list->model()->rowCount();
}
BENCHMARK(BM_RefreshHistory300)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// A keystroke in the search field: the filter runs over all entries.
void BM_SearchKeystroke300(benchmark::State& state) {
    Fixture& f = fixture();
    bool flip = false;
    for (auto _ : state) {
        f.search->setText(flip ? QStringLiteral("mira") : QStringLiteral("mir"));
        f.list->repaint();
        flip = !flip;
    }
    f.search->clear();
}
BENCHMARK(BM_SearchKeystroke300)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The baseline: every refresh deletes and creates one styled button per row.
void BM_Rebuild300Buttons(benchmark::State& state) {
    const HistoryList list(history_of(300));
    QScrollArea area;
    area.resize(340, 480);
    auto* holder = new QWidget();
    auto* col = new QVBoxLayout(holder);
    area.setWidget(holder);
    area.setWidgetResizable(true);
    area.show();
    QApplication::processEvents();
    for (auto _ : state) {
        while (QLayoutItem* item = col->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            auto* b = new QPushButton(QString::fromStdString(history_row_text(*it->entry)), holder);
            b->setFixedHeight(56);
            b->setFont(ui_font(12));
            b->setStyleSheet(button_style(CARD, CARD2, TEXT, 12));
            col->addWidget(b);
        }
        area.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Rebuild300Buttons)->Unit(benchmark::kMillisecond)->MinTime(0.5);

class Collect : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            ms[r.run_name.function_name] = r.GetAdjustedRealTime();
            cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms, cpu;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qt(argc, argv);
    apply_dark_theme();
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double refresh = reporter.ms["BM_RefreshHistory300"];
    const double search = reporter.ms["BM_SearchKeystroke300"];
    const double buttons = reporter.ms["BM_Rebuild300Buttons"];
    if (refresh > 0) {
        std::printf("\nHistory refresh, 300 rows: %.3f ms (CPU %.3f ms; budget 16 ms: %s)\n",
                    refresh, reporter.cpu["BM_RefreshHistory300"], refresh < 16 ? "met" : "MISSED");
        std::printf("search keystroke, 300 entries: %.3f ms (budget 16 ms: %s)\n", search,
                    search < 16 ? "met" : "MISSED");
        if (buttons > 0) {
            std::printf("rebuilding 300 buttons: %.3f ms = %.1f x the model/view refresh\n",
                        buttons, buttons / refresh);
        }
    }
    fixture().app.reset();
    benchmark::Shutdown();
    return 0;
}
