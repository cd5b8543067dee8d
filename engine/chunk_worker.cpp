// The chunk worker: transcribing while the user speaks.
#include "engine/chunk_worker.h"

#include <exception>
#include <utility>

#include "core/log.h"

namespace vocarra {

ChunkWorker::ChunkWorker(Transcribe transcribe, OnText on_text)
    : transcribe_(std::move(transcribe)), on_text_(std::move(on_text)) {
    thread_ = std::thread([this] { _run(); });
}

ChunkWorker::~ChunkWorker() {
    if (thread_.joinable()) {
        stop();
    }
}

void ChunkWorker::stop() {
    Item quit;
    quit.kind = Item::Kind::Quit;
    queue_.put(std::move(quit));
    thread_.join();
}

void ChunkWorker::add(std::shared_ptr<Recording> rec, std::vector<float> samples) {
    Item item;
    item.kind = Item::Kind::Chunk;
    item.rec = std::move(rec);
    item.samples = std::move(samples);
    queue_.put(std::move(item));
}

void ChunkWorker::end(std::shared_ptr<Recording> rec) {
    Item marker;
    marker.kind = Item::Kind::End;
    marker.rec = std::move(rec);
    queue_.put(std::move(marker));
}

void ChunkWorker::_run() {
    for (;;) {
        Item item = queue_.take();
        switch (item.kind) {
            case Item::Kind::Quit:
                return;
            case Item::Kind::End: {
                std::lock_guard guard(item.rec->mutex);
                item.rec->ended = true;
                item.rec->ended_cv.notify_all();
                break;
            }
            case Item::Kind::Chunk:
                _handle_chunk(item);
                break;
        }
    }
}

void ChunkWorker::_handle_chunk(Item& item) {
    // Handled, whatever happens below; after on_text_, so its piece is in the cleaner's
    // hands first.
    struct Handled {
        Recording& rec;
        ~Handled() { rec.untranscribed.fetch_sub(1, std::memory_order_acq_rel); }
    } handled{*item.rec};
    {
        std::lock_guard guard(item.rec->mutex);
        if (item.rec->cancelled) {
            // Kept untranscribed, in case the recording is used after all.
            item.rec->held.push_back(std::move(item.samples));
            return;
        }
    }
    try {
        std::string text = transcribe_(item.samples);
        if (!text.empty()) {
            std::lock_guard guard(item.rec->mutex);
            on_text_(*item.rec, text);
            item.rec->texts.push_back(std::move(text));
        }
    } catch (const std::exception& e) {
        log("Chunk transcribe error:", e.what());
    } catch (...) {
        log("Chunk transcribe error:", "unknown error");
    }
}

}  // namespace vocarra
