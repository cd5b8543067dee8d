// unicode-probe.exe: the program's own file-name paths, on Windows, for a profile whose
// name the code page may not spell. Built by tests/windows/unicode_probe.sh with the
// mingw-w64 cross compiler from the platform sources alone and run under Wine:
//
//   unicode-probe.exe            the data folder from APPDATA (read wide), a file written
//                                there through open_c_file and read back by a stream, a
//                                model-sized read through ModelFileReader, and a child
//                                started with the file's name, which it must open
//   unicode-probe.exe child FILE the child: FILE from the wide command line, opened
//
// Prints one line per step ("ok ..." or "FAIL ...") and exits 0 when every step passed.
// The narrow forms the program used before are tried too and their outcome printed
// ("narrow ..."): they are what fails, and are not counted.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "core/paths.h"
#include "core/platform/environment.h"
#include "core/platform/process.h"
#include "core/platform/system.h"
#include "engine/whisper/model_file_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace vocarra;

int failures = 0;

void step(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    failures += ok ? 0 : 1;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = program_arguments(argc, argv);
    if (args.size() == 3 && args[1] == "child") {
        const fs::path file = path_from_utf8(args[2]);
        step(read_all(file) == "model bytes", "the child opens " + args[2]);
        return failures == 0 ? 0 : 1;
    }
    const auto appdata = environment_path("APPDATA");
    step(appdata.has_value(), "APPDATA is set: " + (appdata ? path_to_utf8(*appdata) : ""));
    if (const char* narrow = std::getenv("APPDATA")) {
        std::printf("narrow APPDATA: %s\n", narrow);
    }
    const Paths p = locate_paths_from_environment();
    try {
        prepare_data_folder(p);
        step(fs::is_directory(p.MODELS_DIR), "the models folder " + path_to_utf8(p.MODELS_DIR));
    } catch (const std::exception& e) {
        step(false, std::string("the data folder: ") + e.what());
        return 1;
    }
    const fs::path file = p.MODELS_DIR / "ggml-test.bin";
    if (std::FILE* f = open_c_file(file, "wb")) {
        std::fputs("model bytes", f);
        std::fclose(f);
    }
    step(read_all(file) == "model bytes", "open_c_file writes and a stream reads back");
    {
        ModelFileReader reader(file);
        char buf[32] = {};
        const std::size_t n =
            reader.is_open() ? reader.loader()->read(reader.loader()->context, buf, sizeof buf) : 0;
        step(std::string(buf, n) == "model bytes", "ModelFileReader reads the model");
    }
    std::FILE* narrow = std::fopen(file.string().c_str(), "rb");
    std::printf("narrow fopen(path.string()): %s\n", narrow ? "opens" : "fails");
    if (narrow) {
        std::fclose(narrow);
    }
    const ChildOutcome child =
        run_child(executable_path(), {"child", path_to_utf8(file)}, std::chrono::seconds(60));
    step(child.end == ChildEnd::exited && child.code == 0,
         "a child started with the file's name opens it" + child.detail);
    return failures == 0 ? 0 : 1;
}
