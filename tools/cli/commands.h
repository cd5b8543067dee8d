#pragma once

// Subcommands of vocarra-cli. Each takes the arguments after its name.
namespace vocarra::cli {

int text(int argc, char** argv);        // JSON-lines front to the text transforms
int transcribe(int argc, char** argv);  // a WAV file to raw text
int clean(int argc, char** argv);       // a text through the cleanup

}  // namespace vocarra::cli
