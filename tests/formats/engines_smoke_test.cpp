// Both engines are linked into one process against one ggml.
#include <gtest/gtest.h>
#include <llama.h>
#include <whisper.h>

#include <string>

TEST(EnginesSmoke, WhisperAndLlamaShareOneGgml) {
    llama_backend_init();
    EXPECT_NE(std::string(whisper_print_system_info()).find("CPU"), std::string::npos);
    EXPECT_FALSE(std::string(llama_print_system_info()).empty());
    llama_backend_free();
}
