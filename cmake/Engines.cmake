# ggml + llama.cpp are built by scripts/bootstrap.sh into third_party/install;
# whisper.cpp is compiled here against that same ggml (one ggml per process).
set(VOCARRA_THIRD_PARTY "${PROJECT_SOURCE_DIR}/third_party" CACHE PATH "Engine sources and builds")
set(_install "${VOCARRA_THIRD_PARTY}/install")
if(NOT EXISTS "${_install}/lib/cmake/llama/llama-config.cmake")
  message(FATAL_ERROR "The engines are not built yet: run scripts/bootstrap.sh first")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${_install}")
find_package(ggml REQUIRED CONFIG)
find_package(llama REQUIRED CONFIG)

set(_wsrc "${VOCARRA_THIRD_PARTY}/whisper.cpp")
add_library(whisper STATIC "${_wsrc}/src/whisper.cpp")
target_include_directories(whisper SYSTEM PUBLIC "${_wsrc}/include" PRIVATE "${_wsrc}/src")
target_compile_definitions(whisper PRIVATE WHISPER_VERSION="1.9.3")
target_compile_options(whisper PRIVATE -w)
target_link_libraries(whisper PUBLIC ggml::ggml)
set_target_properties(whisper PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The real Qwen2 tokenizer, used by the test-model generator.
set(VOCARRA_QWEN2_VOCAB "${_install}/ggml-vocab-qwen2.gguf" CACHE FILEPATH "")

# whisper.cpp trusts the numbers in a model file's header, and its arithmetic on a damaged
# file overflows; that is the engine's own code, so the undefined-behaviour checks stay on
# our code only (AddressSanitizer still covers it).
if(VOCARRA_SANITIZE MATCHES "undefined")
  target_compile_options(whisper PRIVATE -fno-sanitize=undefined)
endif()
