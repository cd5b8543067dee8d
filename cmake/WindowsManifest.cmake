# The application manifest (app/win/vocarra.manifest: UTF-8 as the code page) for a
# Windows program. Vocarra.exe carries it in its own resource file; the programs that
# travel beside it get it here.
set(VOCARRA_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/app/win/vocarra.manifest")

function(vocarra_windows_manifest target)
  if(WIN32)
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc")
    configure_file("${PROJECT_SOURCE_DIR}/app/win/manifest.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
  endif()
endfunction()
