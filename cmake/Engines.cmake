# ggml + llama.cpp are built by scripts/bootstrap.sh into third_party/install;
# whisper.cpp is compiled here against that same ggml (one ggml per process).
set(VOCARRA_THIRD_PARTY "${PROJECT_SOURCE_DIR}/third_party" CACHE PATH "Engine sources and builds")
# The built engines: bootstrap's copy for this checkout, or a cache entry of another build
# (scripts/package.sh takes the runtime-dispatch one).
set(VOCARRA_ENGINES_DIR "${VOCARRA_THIRD_PARTY}/install" CACHE PATH "Built ggml + llama.cpp")
set(_install "${VOCARRA_ENGINES_DIR}")
if(NOT EXISTS "${_install}/lib/cmake/llama/llama-config.cmake")
  message(FATAL_ERROR "The engines are not built yet: run scripts/bootstrap.sh first")
endif()

# ggml's AMX kernels (taken for q8_0 and Q4_K weights on Intel CPUs with AMX) crash this
# ggml, so scripts/bootstrap.sh builds it without them and records its flags. An engine
# build from before that, or one whose CPU library still holds the AMX kernels, is refused.
set(VOCARRA_ENGINE_FLAGS_FILE "${_install}/engine-flags.txt" CACHE INTERNAL "")
set(_rebuild "run scripts/bootstrap.sh again to rebuild them without ggml's AMX kernels")
if(NOT EXISTS "${VOCARRA_ENGINE_FLAGS_FILE}")
  message(FATAL_ERROR "The engines in ${_install} were built before the AMX kernels were "
                      "left out (no engine-flags.txt): ${_rebuild}")
endif()
file(READ "${VOCARRA_ENGINE_FLAGS_FILE}" _engine_flags)
string(REGEX REPLACE "[ \t\r\n]+" ";" _engine_flags "${_engine_flags}")
foreach(_flag -mno-amx-tile -mno-amx-int8 -mno-amx-bf16)
  if(NOT _flag IN_LIST _engine_flags)
    message(FATAL_ERROR "The engines in ${_install} were built without ${_flag} "
                        "(see ${VOCARRA_ENGINE_FLAGS_FILE}): ${_rebuild}")
  endif()
endforeach()
# The flags record says what was asked; the library says what was built.
file(GLOB _cpu_libs "${_install}/lib/libggml-cpu*" "${_install}/bin/libggml-cpu*"
     "${_install}/bin/ggml-cpu*.dll")
if(NOT _cpu_libs)
  message(FATAL_ERROR "No ggml CPU library in ${_install}: run scripts/bootstrap.sh")
endif()
if(NOT CMAKE_NM)
  message(FATAL_ERROR "nm (binutils) is needed to check the ggml CPU library")
endif()
foreach(_lib IN LISTS _cpu_libs)
  execute_process(COMMAND "${CMAKE_NM}" --defined-only "${_lib}" OUTPUT_VARIABLE _symbols
                  ERROR_QUIET)
  if(_lib MATCHES "\\.so")
    execute_process(COMMAND "${CMAKE_NM}" -D --defined-only "${_lib}"
                    OUTPUT_VARIABLE _dynamic ERROR_QUIET)
    string(APPEND _symbols "${_dynamic}")
  endif()
  if(_symbols MATCHES "ggml_backend_amx_buffer_type")
    message(FATAL_ERROR "${_lib} holds ggml's AMX kernels: ${_rebuild}")
  endif()
endforeach()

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
# file overflows; that is the engine's own code, so it takes the sanitizers without the
# undefined-behaviour checks, which stay on our code only (AddressSanitizer still covers it).
if(VOCARRA_SANITIZE)
  string(REPLACE "," ";" _whisper_checks "${VOCARRA_SANITIZE}")
  list(REMOVE_ITEM _whisper_checks undefined)
  if(_whisper_checks)
    list(JOIN _whisper_checks "," _whisper_checks)
    target_compile_options(whisper PRIVATE -fsanitize=${_whisper_checks} -fno-omit-frame-pointer)
  endif()
endif()

# ggml as shared libraries (the runtime-dispatch build): they and its CPU variants are
# installed with the program (dist/CMakeLists.txt).
file(GLOB VOCARRA_ENGINE_SHARED_LIBS "${_install}/lib/lib*.so*" "${_install}/bin/libggml-*.so"
     "${_install}/bin/*.dll")
set(VOCARRA_ENGINE_SHARED_LIBS "${VOCARRA_ENGINE_SHARED_LIBS}" CACHE INTERNAL "")
