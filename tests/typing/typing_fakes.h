#pragma once

// A clipboard and a keyboard for the typist's tests: what the user copies, what the typist
// writes, and each chord with what the clipboard held when it went out.
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/typist.h"

namespace vocarra::test {

class FakeClipboard : public Clipboard {
  public:
    explicit FakeClipboard(std::string text) : text_(std::move(text)) {}

    std::optional<std::string> read() override {
        std::lock_guard lock(mutex_);
        if (fail_read_) {
            throw std::runtime_error("clipboard locked");
        }
        return text_;
    }
    void write(const std::string& text) override {
        std::lock_guard lock(mutex_);
        if (fail_write_) {
            throw std::runtime_error("clipboard locked");
        }
        text_ = text;
        ++writes_;
    }
    // What the user does: copies a text.
    void copy(const std::string& text) {
        std::lock_guard lock(mutex_);
        text_ = text;
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    int writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void fail_read(bool f) {
        std::lock_guard lock(mutex_);
        fail_read_ = f;
    }
    void fail_write(bool f) {
        std::lock_guard lock(mutex_);
        fail_write_ = f;
    }

  private:
    std::mutex mutex_;
    std::string text_;
    int writes_ = 0;
    bool fail_read_ = false;
    bool fail_write_ = false;
};

// Records each chord with what the clipboard held when it was sent.
class FakeKeys : public KeySender {
  public:
    explicit FakeKeys(FakeClipboard& clipboard) : clipboard_(clipboard) {}

    void send(const std::string& chord) override {
        std::lock_guard lock(mutex_);
        if (fail_) {
            throw std::runtime_error("no keyboard");
        }
        sent_.push_back(chord + " -> " + clipboard_.text());
        if (after_send) {
            after_send();
        }
    }
    // Runs after each chord, as the focused application's answer to it.
    std::function<void()> after_send;
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void fail(bool f) {
        std::lock_guard lock(mutex_);
        fail_ = f;
    }

  private:
    FakeClipboard& clipboard_;
    std::mutex mutex_;
    std::vector<std::string> sent_;
    bool fail_ = false;
};

}  // namespace vocarra::test
