# The build options of ggml + llama.cpp, for every platform: an initial cache, given to
# the engines' configure as
#
#   cmake -DVOCARRA_ENGINES_FOR=<kind> -C cmake/engine-options.cmake -S third_party/llama.cpp ...
#
# with <kind> one of
#   native     tuned for this CPU, static (scripts/bootstrap.sh, the dev build)
#   dispatch   ggml's CPU variants loaded at run time, shared (scripts/package.sh)
#   windows    the same for Windows, as DLLs (scripts/build-windows.sh)
#
# scripts/bootstrap.sh reads VOCARRA_ENGINE_NO_AMX_FLAGS from here. After a change here,
# raise ENGINE_FLAGS_VERSION in scripts/bootstrap.sh: the Linux cache key is made from it.
# The Windows key is made of the values this file gives (build-windows.sh, engines_key);
# an option it does not list stops the key, so add a new one to ENGINE_WIN_KEY_OPTIONS.
set(VOCARRA_ENGINES_FOR "native" CACHE STRING "native, dispatch or windows")
set_property(CACHE VOCARRA_ENGINES_FOR PROPERTY STRINGS native dispatch windows)
if(NOT VOCARRA_ENGINES_FOR MATCHES "^(native|dispatch|windows)$")
  message(FATAL_ERROR "VOCARRA_ENGINES_FOR is '${VOCARRA_ENGINES_FOR}': native, dispatch or windows")
endif()

# The libraries only: no tests, examples, tools, server, downloads or OpenMP.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
foreach(_vocarra_off LLAMA_BUILD_TESTS LLAMA_BUILD_EXAMPLES LLAMA_BUILD_TOOLS LLAMA_BUILD_SERVER
            LLAMA_CURL LLAMA_BUILD_COMMON LLAMA_BUILD_APP LLAMA_OPENSSL GGML_OPENMP)
  set(${_vocarra_off} OFF CACHE BOOL "")
endforeach()

# ggml's AMX kernels (picked for q8_0 and Q4_K weights on Intel CPUs with AMX) crash this
# ggml, so they are never built: the compiler is told the CPU has no AMX, and a build with
# CPU variants loses its one AMX variant (the AVX-512 ones take its place). That variant
# is still built, without its AMX instructions (ggml-without-amx.cmake: mingw-w64's
# assembler cannot take them), and deleted from the install (scripts/bootstrap.sh,
# finish_engine_entry).
set(VOCARRA_ENGINE_NO_AMX_FLAGS "-mno-amx-tile -mno-amx-int8 -mno-amx-bf16" CACHE STRING "")
if(VOCARRA_ENGINES_FOR STREQUAL "windows")
  # Only the CPU variants worth their build time (docs/windows-build.md): any x86-64, SSE4.2
  # without AVX, AVX without AVX2, AVX2 (with FMA, F16C, BMI2), AVX-512 with VNNI; a CPU
  # takes the best one it can run. The AMX variant is not among them (ggml-cpu-variants.cmake).
  set(VOCARRA_GGML_CPU_VARIANTS "x64;sse42;sandybridge;haswell;cascadelake" CACHE STRING "")
  set(CMAKE_PROJECT_ggml_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/ggml-cpu-variants.cmake" CACHE FILEPATH "")
else()
  set(CMAKE_PROJECT_ggml_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/ggml-without-amx.cmake" CACHE FILEPATH "")
endif()
set(_vocarra_flags "${VOCARRA_ENGINE_NO_AMX_FLAGS}")

if(VOCARRA_ENGINES_FOR STREQUAL "native")
  set(GGML_NATIVE ON CACHE BOOL "")
  set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
else()
  # Loadable CPU variants need ggml as shared libraries; ggml finds them beside the program.
  set(GGML_NATIVE OFF CACHE BOOL "")
  set(GGML_BACKEND_DL ON CACHE BOOL "")
  set(GGML_CPU_ALL_VARIANTS ON CACHE BOOL "")
  set(BUILD_SHARED_LIBS ON CACHE BOOL "")
endif()

if(VOCARRA_ENGINES_FOR STREQUAL "windows")
  # DLLs without the "lib" prefix: the names ggml looks for beside the program.
  set(CMAKE_SHARED_LIBRARY_PREFIX "" CACHE STRING "")
  set(CMAKE_SHARED_MODULE_PREFIX "" CACHE STRING "")
  # Windows 7's API level: mingw-w64 10 lacks the Windows 8 thread power-throttling types
  # ggml's CPU backend asks for from there on (a hint for Windows 11's core parking).
  string(APPEND _vocarra_flags " -D_WIN32_WINNT=0x0601")
  # The C and C++ runtimes and winpthread inside each DLL: nothing to ship beside them.
  # Their symbols stay private to each DLL (exported from ggml-base.dll, they would clash
  # with the copies linked into the CPU variants).
  set(_vocarra_runtime "-static-libgcc -static-libstdc++ -static -Wl,--exclude-libs,ALL")
  set(CMAKE_SHARED_LINKER_FLAGS "${_vocarra_runtime}" CACHE STRING "")
  set(CMAKE_MODULE_LINKER_FLAGS "${_vocarra_runtime}" CACHE STRING "")
else()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON CACHE BOOL "")
endif()
set(CMAKE_C_FLAGS "${_vocarra_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${_vocarra_flags}" CACHE STRING "")
unset(_vocarra_flags)
unset(_vocarra_runtime)
unset(_vocarra_off)
