// A recording's language through the finishing run: the text passes and the cleaner of a
// German recording keep to the German rules (no English fillers dropped, no spoken address
// written out), and the user's corrections still apply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/chunk_worker.h"
#include "engine/cleanup.h"
#include "engine/finisher.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/limited_wait.h"
#include "text/text.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;

const Language GERMAN{"de"};

// The engine's finishing parts around one recording whose chunks the recogniser hears as
// `heard`, in order.
struct Finishing {
    Settings settings;
    UiQueue ui;
    WindowMessages messages{ui};
    std::shared_ptr<std::atomic<double>> time = std::make_shared<std::atomic<double>>(1000.0);
    std::shared_ptr<std::atomic<std::time_t>> wall =
        std::make_shared<std::atomic<std::time_t>>(1781524800);
    ManualClock clock{time, wall};
    std::shared_ptr<CleanerScript> script = std::make_shared<CleanerScript>();
    Cleanup cleanup{settings, std::make_unique<FakeCleaner>(script), clock, [] { return false; },
                    [](ModelPass) {}};
    std::vector<std::string> heard;
    std::size_t next = 0;
    ChunkWorker chunks{
        [this](std::span<const float>, const Language&) { return heard.at(next++); },
        [](std::span<const float>, const std::vector<Language>&) { return LanguageOdds{}; },
        [this](Recording& rec, const std::string& text) { cleanup.piece_later(rec, text); }};
    std::shared_ptr<TypistScript> typed = std::make_shared<TypistScript>();
    FakeTypist typist{typed};
    Finisher finisher{
        settings, messages,
        clock,    [](std::span<const float>, const Language&) { return std::string(); },
        chunks,   cleanup,
        &typist};

    Finishing(const std::string& mode, std::vector<std::string> texts) : heard(std::move(texts)) {
        Json record = DEFAULT_SETTINGS();
        record["cleanup_mode"] = mode;
        record["replacements"] = Json::array({Json::array({"vokara", "Vocarra"})});
        settings.replace(record);
        std::lock_guard guard(script->mutex);
        script->ready = true;
        script->answer = [](const std::string& raw) { return raw; };
    }
    ~Finishing() { chunks.stop(); }

    // The recording, in `language`, through the chunk worker and the finishing run, stopped
    // once the cleaner has had `pieces_before_stop` pieces.
    HistoryEntry dictate(const Language& language, std::size_t pieces_before_stop = 0) {
        auto rec = std::make_shared<Recording>();
        {
            std::lock_guard guard(rec->mutex);
            rec->language = language;
        }
        for (std::size_t i = 0; i < heard.size(); ++i) {
            chunks.add(rec, std::vector<float>(16000, 0.1f));
        }
        if (pieces_before_stop > 0) {
            // The pieces the rules hand out while the user still speaks.
            const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
            for (;;) {
                {
                    std::lock_guard guard(script->mutex);
                    if (script->pieces.size() >= pieces_before_stop) {
                        break;
                    }
                }
                if (std::chrono::steady_clock::now() > end) {
                    ADD_FAILURE() << "fewer than " << pieces_before_stop
                                  << " pieces were cleaned before the stop";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        finisher.start({}, rec);
        stop_unless_ended(finisher.wait_idle_for(WAIT_LIMIT), "the finishing run");
        std::optional<HistoryEntry> record;
        while (auto m = ui.try_take()) {
            if (auto* h = std::get_if<HistoryMessage>(&*m)) {
                record = h->record;
            }
        }
        EXPECT_TRUE(record.has_value()) << "no History record";
        return record.value_or(HistoryEntry{});
    }
};

TEST(RecordingLanguage, GermanKeepsItsWordsAndTheCorrectionsApply) {
    const std::vector<std::string> heard = {"um, you know, wir treffen uns um zehn",
                                            "schreib an mira at acme dot com über vokara"};
    const std::string german =
        "um, you know, wir treffen uns um zehn schreib an mira at acme "
        "dot com über Vocarra.";
    {
        Finishing f("fast", heard);
        const HistoryEntry r = f.dictate(GERMAN);
        EXPECT_EQ(r.clean, german);
        EXPECT_EQ(r.raw,
                  "um, you know, wir treffen uns um zehn schreib an mira at acme dot com "
                  "über Vocarra");
        EXPECT_THAT(f.typed->typed, ElementsAre(german));
    }
    {
        // Best mode: the pieces cleaned while recording, and the cleaner told the language.
        Finishing f("best", heard);
        const HistoryEntry r = f.dictate(GERMAN, 2);
        EXPECT_EQ(r.clean,
                  "um, you know, wir treffen uns um zehn schreib an mira at acme dot "
                  "com über Vocarra");
        std::lock_guard guard(f.script->mutex);
        // No address words to hold in German: each chunk went out as a piece at once, while
        // the user spoke.
        std::vector<std::string> pieces;
        for (const auto& [piece, before] : f.script->pieces) {
            pieces.push_back(piece);
        }
        EXPECT_THAT(pieces, ElementsAre("um, you know, wir treffen uns um zehn",
                                        "schreib an mira at acme dot com über Vocarra"));
        ASSERT_FALSE(f.script->languages.empty());
        for (const Language& l : f.script->languages) {
            EXPECT_EQ(l, GERMAN);
        }
    }
    {
        // The same recording taken as English: its fillers go, and its address (with the
        // words before "at" the English rules take for its local part) is written out.
        Finishing f("fast", heard);
        const HistoryEntry r = f.dictate(ENGLISH);
        EXPECT_EQ(r.clean, "Wir treffen uns zehnschreibanmira@acme.com über Vocarra.");
    }
}

}  // namespace
}  // namespace vocarra::test
