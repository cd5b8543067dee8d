#pragma once

#include <string>
#include <string_view>

// Parts of the spoken-address passes, exposed for tests.
namespace vocarra {

// The words with every white-space character removed and the letters lower-cased.
std::string _merge(std::string_view words);

// The replacement for one spoken e-mail address: `local` the one to four local-part words,
// `domain` the domain words, `tld` the top-level domain, `whole` the whole occurrence.
// Stop words at the front of the local part stay outside the address; when nothing else
// is left, the occurrence stays as it was.
std::string _email_repl(std::string_view local, std::string_view domain, std::string_view tld,
                        std::string_view whole);

}  // namespace vocarra
