# The layers hold in the link graph and in the includes: a configure-time check that no
# target links one of a higher layer and no file includes a header of a higher layer.
#
#   vocarra_check_layers(
#     ROOT <dir>                         # the targets defined in <dir> and below are checked
#     EXEMPT <dir>...                    # folders (relative to ROOT) whose targets may link
#                                        # and include anything and that no layered target
#                                        # may link or include
#     ANY <target>...                    # build settings any target may link
#     LAYER <name> <target>...           # lowest layer first, one LAYER per layer
#           [FOLDERS <dir>...]           # the folders (relative to ROOT) holding its files
#     ...)
#
# A layer lists its own targets and the outside libraries it is the lowest layer allowed to
# link. Every direct link of every target is checked (PRIVATE, PUBLIC and INTERFACE), so a
# link that goes up a layer is an error wherever it is made. Also errors: a target of ours
# that is in no layer, a link to a library the table does not place, a link to a test or
# tool target, and a target whose links were added from another directory (each folder
# links its own targets).
#
# A file belongs to the layer of the deepest listed folder that holds it (engine/ is one
# layer, engine/platform/ a lower one inside it). Every quoted include of every file in the
# listed folders is checked: one that names a file of a higher layer, of an exempt folder
# or of a folder in no layer is an error. Includes are written from ROOT ("core/log.h");
# the targets of a layer get, instead of ROOT, a folder of the build tree that shows only
# the headers of their own layer and those below it (links to the real files), so an
# include the check cannot see (a computed one) does not compile either. Exempt targets
# get ROOT itself. All errors are reported, then configuring stops.

function(_vocarra_layer_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vocarra_layer_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The layer of the file at PATH (relative to ROOT): that of the deepest listed folder
# holding it; empty when none does. Reads the _folder_* table of vocarra_check_layers.
function(_vocarra_layer_of_file path out_rank)
  get_filename_component(dir "${path}" DIRECTORY)
  while(dir)
    if(DEFINED _folder_rank_${dir})
      set(${out_rank} ${_folder_rank_${dir}} PARENT_SCOPE)
      set(${out_rank}_layer ${_folder_layer_${dir}} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  set(${out_rank} "" PARENT_SCOPE)
endfunction()

# Every file of the listed folders (relative to ROOT), into _layer_files; their headers
# into _layer_headers. A new file makes the build configure again.
macro(_vocarra_layer_files)
  set(_layer_files "")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${root}"
         "${root}/${folder}/*.h" "${root}/${folder}/*.hpp" "${root}/${folder}/*.inc"
         "${root}/${folder}/*.c" "${root}/${folder}/*.cpp")
    list(APPEND _layer_files ${found})
  endforeach()
  list(REMOVE_DUPLICATES _layer_files)
  set(_layer_headers ${_layer_files})
  list(FILTER _layer_headers INCLUDE REGEX "\\.(h|hpp|inc)$")
endmacro()

# Appends to `errors` each quoted include that goes up a layer or out of the layers. An
# include is looked for beside the including file, then from ROOT, as the compiler does;
# one found in neither (an outside library's header, a generated one) is not ours.
function(_vocarra_check_includes)
  _vocarra_layer_files()
  set(found_errors "")
  foreach(file IN LISTS _layer_files)
    _vocarra_layer_of_file("${file}" rank)
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    get_filename_component(dir "${file}" DIRECTORY)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS "${root}/${dir}/${included}")
        set(target_path "${dir}/${included}")
      elseif(EXISTS "${root}/${included}")
        set(target_path "${included}")
      else()
        continue()
      endif()
      cmake_path(NORMAL_PATH target_path)
      set(exempt FALSE)
      foreach(exempt_dir IN LISTS exempt_dirs)
        if(target_path MATCHES "^${exempt_dir}/")
          set(exempt TRUE)
        endif()
      endforeach()
      _vocarra_layer_of_file("${target_path}" included_rank)
      if(exempt)
        list(APPEND found_errors
             "${file} (layer ${rank_layer}) includes the test or tool file ${target_path}")
      elseif(included_rank STREQUAL "")
        string(CONCAT error "${file} (layer ${rank_layer}) includes ${target_path}, which is "
                            "in no layer's folders")
        list(APPEND found_errors "${error}")
      elseif(included_rank GREATER rank)
        string(CONCAT error "${file} (layer ${rank_layer}) includes ${target_path} "
                            "(layer ${included_rank_layer}, above it)")
        list(APPEND found_errors "${error}")
      endif()
    endforeach()
  endforeach()
  set(errors ${errors} ${found_errors} PARENT_SCOPE)
endfunction()

# Builds <build>/layer-include/<layer>/ for each layer: links to the headers of that layer
# and those below it, at their places under ROOT. Each layered target gets its layer's
# folder as an include folder; each exempt one gets ROOT.
function(_vocarra_layer_include_views)
  _vocarra_layer_files()
  set(views "${CMAKE_BINARY_DIR}/layer-include")
  set(wanted "")
  foreach(header IN LISTS _layer_headers)
    _vocarra_layer_of_file("${header}" rank)
    set(index 0)
    foreach(layer IN LISTS layers)
      if(NOT index LESS rank)
        set(link "${views}/${layer}/${header}")
        list(APPEND wanted "${link}")
        set(current "")
        if(IS_SYMLINK "${link}")
          file(READ_SYMLINK "${link}" current)
        endif()
        if(NOT current STREQUAL "${root}/${header}")
          get_filename_component(link_dir "${link}" DIRECTORY)
          file(MAKE_DIRECTORY "${link_dir}")
          file(REMOVE "${link}")
          file(CREATE_LINK "${root}/${header}" "${link}" SYMBOLIC)
        endif()
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  # A header that was moved or removed leaves no link behind.
  file(GLOB_RECURSE present LIST_DIRECTORIES false "${views}/*")
  foreach(link IN LISTS present)
    if(NOT link IN_LIST wanted)
      file(REMOVE "${link}")
    endif()
  endforeach()
  foreach(layer IN LISTS layers)
    file(MAKE_DIRECTORY "${views}/${layer}")
  endforeach()

  foreach(target IN LISTS layered)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      set_property(TARGET ${target} APPEND PROPERTY INCLUDE_DIRECTORIES
                   "${views}/${_layer_${target}}")
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(DEFINED _exempt_${target} AND NOT type STREQUAL "INTERFACE_LIBRARY"
       AND NOT type STREQUAL "UTILITY")
      set_property(TARGET ${target} APPEND PROPERTY INCLUDE_DIRECTORIES "${root}")
    endif()
  endforeach()
endfunction()

function(vocarra_check_layers)
  set(root "")
  set(exempt_dirs "")
  set(any "")
  set(layers "")
  set(mode "")
  set(layer "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "ROOT" OR arg STREQUAL "EXEMPT" OR arg STREQUAL "ANY")
      set(mode "${arg}")
    elseif(arg STREQUAL "LAYER")
      set(mode "LAYER_NAME")
    elseif(arg STREQUAL "FOLDERS" AND (mode STREQUAL "LAYER" OR mode STREQUAL "LAYER_NAME"))
      set(mode "FOLDERS")
    elseif(mode STREQUAL "ROOT")
      set(root "${arg}")
    elseif(mode STREQUAL "EXEMPT")
      list(APPEND exempt_dirs "${arg}")
    elseif(mode STREQUAL "ANY")
      list(APPEND any "${arg}")
    elseif(mode STREQUAL "LAYER_NAME")
      set(layer "${arg}")
      list(APPEND layers "${arg}")
      set(_members_${layer} "")
      set(_folders_${layer} "")
      set(mode "LAYER")
    elseif(mode STREQUAL "LAYER")
      list(APPEND _members_${layer} "${arg}")
    elseif(mode STREQUAL "FOLDERS")
      list(APPEND _folders_${layer} "${arg}")
    else()
      message(FATAL_ERROR "vocarra_check_layers: unexpected argument '${arg}'")
    endif()
  endforeach()
  if(NOT root)
    message(FATAL_ERROR "vocarra_check_layers: no ROOT")
  endif()

  # The rank of every placed name and folder: its layer's position.
  set(rank 0)
  set(folders "")
  foreach(layer IN LISTS layers)
    foreach(member IN LISTS _members_${layer})
      if(DEFINED _rank_${member})
        message(FATAL_ERROR "vocarra_check_layers: ${member} is in two layers")
      endif()
      set(_rank_${member} ${rank})
      set(_layer_${member} ${layer})
    endforeach()
    foreach(folder IN LISTS _folders_${layer})
      if(DEFINED _folder_rank_${folder})
        message(FATAL_ERROR "vocarra_check_layers: folder ${folder} is in two layers")
      endif()
      set(_folder_rank_${folder} ${rank})
      set(_folder_layer_${folder} ${layer})
      list(APPEND folders "${folder}")
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()

  _vocarra_layer_targets("${root}" targets)
  set(errors "")
  set(layered "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR target IN_LIST any)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel "${root}" "${source_dir}")
    set(exempt FALSE)
    foreach(dir IN LISTS exempt_dirs)
      if(rel STREQUAL dir OR rel MATCHES "^${dir}/")
        set(exempt TRUE)
      endif()
    endforeach()
    if(exempt)
      set(_exempt_${target} TRUE)
    elseif(NOT DEFINED _rank_${target})
      if(rel STREQUAL "")
        set(rel ".")
      endif()
      list(APPEND errors "${target} (in ${rel}) is in no layer of the table")
    else()
      list(APPEND layered ${target})
    endif()
  endforeach()

  foreach(target IN LISTS layered)
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    list(REMOVE_DUPLICATES links)
    foreach(link IN LISTS links)
      if(link MATCHES "^::@")
        list(APPEND errors "${target} has links added from another directory than its own")
        continue()
      endif()
      if(link MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(link "${CMAKE_MATCH_1}")
      endif()
      if(link IN_LIST any)
        continue()
      endif()
      if(DEFINED _exempt_${link})
        string(CONCAT error "${target} (layer ${_layer_${target}}) links the test or tool "
                            "target ${link}")
      elseif(NOT DEFINED _rank_${link})
        string(CONCAT error "${target} (layer ${_layer_${target}}) links ${link}, which is in "
                            "no layer of the table")
      elseif(_rank_${link} GREATER _rank_${target})
        string(CONCAT error "${target} (layer ${_layer_${target}}) links ${link} "
                            "(layer ${_layer_${link}}, above it)")
      else()
        continue()
      endif()
      list(APPEND errors "${error}")
    endforeach()
  endforeach()

  if(folders)
    _vocarra_check_includes()
  endif()

  if(errors)
    list(REMOVE_DUPLICATES errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Layer check failed:\n  ${text}\n"
                        "(the layers are in cmake/Layers.cmake and README.md)")
  endif()
  if(folders)
    _vocarra_layer_include_views()
  endif()
endfunction()
