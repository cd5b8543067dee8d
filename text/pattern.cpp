#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>

#include "text/internal/pattern.h"

namespace vocarra {
namespace {

// Bounds for one search. A dictation of 10,000 words needs a small fraction of these.
constexpr uint32_t MATCH_LIMIT = 5'000'000;
constexpr uint32_t DEPTH_LIMIT = 10'000;
constexpr uint32_t HEAP_LIMIT_KIB = 64 * 1024;
constexpr std::size_t JIT_STACK_START = 32 * 1024;
constexpr std::size_t JIT_STACK_MAX = 1024 * 1024;

// Match context and JIT stack of the calling thread.
struct ThreadContext {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;

    ThreadContext() {
        context = pcre2_match_context_create(nullptr);
        if (context == nullptr) {
            throw std::bad_alloc();
        }
        pcre2_set_match_limit(context, MATCH_LIMIT);
        pcre2_set_depth_limit(context, DEPTH_LIMIT);
        pcre2_set_heap_limit(context, HEAP_LIMIT_KIB);
        stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
        if (stack != nullptr) {
            pcre2_jit_stack_assign(context, nullptr, stack);
        }
    }
    ~ThreadContext() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};

pcre2_match_context* thread_context() {
    thread_local ThreadContext ctx;
    return ctx.context;
}

}  // namespace

struct Pattern::Search {
    pcre2_match_data* data;
};

std::string_view MatchView::group(int i) const {
    if (i < 0 || i >= pairs_ || ovector_[2 * i] == PCRE2_UNSET) {
        return {};
    }
    return subject_.substr(ovector_[2 * i], ovector_[2 * i + 1] - ovector_[2 * i]);
}

Pattern::Pattern(std::string_view pattern, Case mode) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (mode == Case::INSENSITIVE) {
        options |= PCRE2_CASELESS;
    }
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &error, &error_offset, nullptr);
    if (code_ == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument(std::string(reinterpret_cast<const char*>(message)) +
                                    " at offset " + std::to_string(error_offset));
    }
    // Without JIT (an unsupported machine) the interpreter runs the same pattern.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() {
    pcre2_code_free(code_);
}

Pattern::Pattern(Pattern&& other) noexcept : code_(other.code_) {
    other.code_ = nullptr;
}

Pattern::SearchPtr Pattern::begin_search() const {
    auto* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    return SearchPtr(new Search{data});
}

void Pattern::EndSearch::operator()(Search* state) const {
    pcre2_match_data_free(state->data);
    delete state;
}

const std::size_t* Pattern::ovector(const Search* state) {
    return pcre2_get_ovector_pointer(state->data);
}

int Pattern::pairs(const Search* state) {
    return static_cast<int>(pcre2_get_ovector_count(state->data));
}

int Pattern::search(std::string_view subject, std::size_t offset, Search& state) const {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               offset, 0, state.data, thread_context());
    if (rc == PCRE2_ERROR_NOMATCH) {
        return 0;
    }
    return rc < 0 ? rc : 1;
}

}  // namespace vocarra
