# kestrel_forbid_qt(TARGET): the build fails when TARGET links Qt, directly or
# through any library it links. The layers below the window (platform's
# Qt-free part, xml, net, grab), kestrel-cli and their tests keep the toolkit
# out; this makes that a fact of the build rather than a habit. The check runs
# once the whole project is configured, so links added later count too.
function(kestrel_forbid_qt target)
  # A deferred call reads its arguments when it runs, so the name goes in as
  # text now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                                          CALL _kestrel_check_qt_free [[${target}]])")
endfunction()

# Collects the libraries TARGET links, depth first, into the variable OUT.
function(_kestrel_linked_libraries target out)
  set(seen ${${out}})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    if(NOT libraries)
      continue()
    endif()
    foreach(library IN LISTS libraries)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
      if(library IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${library})
      if(TARGET ${library})
        _kestrel_linked_libraries(${library} seen)
      endif()
    endforeach()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_kestrel_check_qt_free target)
  set(linked)
  _kestrel_linked_libraries(${target} linked)
  foreach(library IN LISTS linked)
    if(library MATCHES "^Qt[0-9]*::" OR library MATCHES "(^|/)libQt[0-9]")
      message(FATAL_ERROR "${target} must not link Qt, but links ${library}")
    endif()
  endforeach()
endfunction()
