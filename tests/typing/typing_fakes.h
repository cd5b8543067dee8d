#pragma once

// A clipboard and a keyboard for the typist's tests: what the user copies, what the typist
// writes, and each chord with what the clipboard held when it went out.
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/key_sender.h"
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
    // The PRIMARY selection: saved and put back like the clipboard.
    std::optional<ClipboardContents> save_primary() override {
        std::lock_guard lock(mutex_);
        return ClipboardContents::of_text(primary_);
    }
    void restore_primary(const ClipboardContents& contents) override {
        std::lock_guard lock(mutex_);
        primary_ = contents.text();
        ++primary_restores_;
    }
    // What the user (or a selection owner) does: selects a text.
    void select(const std::string& text) {
        std::lock_guard lock(mutex_);
        primary_ = text;
    }
    std::string primary() {
        std::lock_guard lock(mutex_);
        return primary_;
    }
    int primary_restores() {
        std::lock_guard lock(mutex_);
        return primary_restores_;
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
    std::string primary_;
    int writes_ = 0;
    int primary_restores_ = 0;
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
        primaries_.push_back(clipboard_.primary());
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
    // What PRIMARY held as each chord went out.
    std::vector<std::string> primaries() {
        std::lock_guard lock(mutex_);
        return primaries_;
    }
    // The focused window's classes, as the typist asks for them.
    std::vector<std::string> focused_window_classes() override {
        std::lock_guard lock(mutex_);
        return classes_;
    }
    std::optional<std::uint64_t> focused_window() override {
        std::lock_guard lock(mutex_);
        return window_;
    }
    void focus(std::vector<std::string> classes, std::optional<std::uint64_t> window = {}) {
        std::lock_guard lock(mutex_);
        classes_ = std::move(classes);
        window_ = window;
    }
    void fail(bool f) {
        std::lock_guard lock(mutex_);
        fail_ = f;
    }

  private:
    FakeClipboard& clipboard_;
    std::mutex mutex_;
    std::vector<std::string> sent_;
    std::vector<std::string> primaries_;
    std::vector<std::string> classes_;
    std::optional<std::uint64_t> window_;
    bool fail_ = false;
};

}  // namespace vocarra::test
