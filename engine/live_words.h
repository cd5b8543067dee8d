#pragma once

#include <string>

#include "core/settings.h"
#include "engine/recording.h"
#include "engine/window_messages.h"

namespace vocarra {

// The words of a recording so far, as the recording indicator shows them while the user
// speaks: its chunk texts joined, with the corrections and spoken addresses and the quick
// cleanup, as fastest mode would type them. The one place the words shown are cleaned.
// Under rec.mutex; any thread.
std::string live_words(const Settings& settings, const Recording& rec);

// Posts live_words() to the window while the recording is spoken: never once it is
// stopped or cancelled (both set under rec.mutex, so no words come after either's
// messages). Never throws; the words never reach the log. Under rec.mutex.
void show_live_words(const Settings& settings, WindowMessages& messages,
                     const Recording& rec) noexcept;

}  // namespace vocarra
