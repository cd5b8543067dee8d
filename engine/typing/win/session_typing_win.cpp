#include "engine/typing/session_typing.h"

namespace vocarra {

SessionTyping open_session_typing() {
    SessionTyping s;
    s.facts.windows = true;
    s.way = choose_typing_way(s.facts);
    return s;  // the program's own Windows parts type
}

}  // namespace vocarra
