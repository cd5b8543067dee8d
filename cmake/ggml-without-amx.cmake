# Included after ggml's project() by the Linux build with CPU variants (cmake/engine-options.cmake;
# the Windows build leaves the AMX variant out altogether, ggml-cpu-variants.cmake):
# ggml's AMX variant of its CPU backend is built without its AMX instructions, which
# mingw-w64's assembler cannot take (GCC 12 addresses AMX tiles with a 32-bit index
# there). We do not ship that variant on any platform (see bootstrap.sh); it only has to
# build so the rest can be installed.
function(vocarra_ggml_without_amx)
  if(NOT TARGET ggml-cpu-sapphirerapids)
    return()
  endif()
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS)
    get_target_property(values ggml-cpu-sapphirerapids ${property})
    if(values)
      list(FILTER values EXCLUDE REGEX "[Aa][Mm][Xx]")
      set_target_properties(ggml-cpu-sapphirerapids PROPERTIES ${property} "${values}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL vocarra_ggml_without_amx)
