# Debian's hardening flags, as dpkg-buildflags gives them to a package build
# with every hardening feature on: the stack protector, checked string and
# memory functions (_FORTIFY_SOURCE), format checks, read-only relocations
# bound at start (relro, bindnow). Without them lintian reports
# hardening-no-bindnow and hardening-no-fortify-functions.
#
# Only the hardening part is taken: optimisation and debug information stay
# with the build type, and the reproducibility flags (a path map of the
# checkout) are left out so that every checkout compiles to the same command
# lines and shares its objects through ccache.
#
# scrivora_apply_debian_build_flags(<target>...) adds the compile flags to
# each target and the link flags to each executable among them, when
# SCRIVORA_DEBIAN_BUILDFLAGS is on.

function(scrivora_dpkg_buildflag out name)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
            "${SCRIVORA_DPKG_BUILDFLAGS}" --get "${name}"
    OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed (${status})")
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  list(FILTER value EXCLUDE REGEX "^-(g.*|O.*)$")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

if(SCRIVORA_DEBIAN_BUILDFLAGS)
  if(SCRIVORA_SANITIZE OR SCRIVORA_TSAN OR SCRIVORA_FUZZ)
    # The checked functions would stand in for the ones the sanitizers watch.
    message(FATAL_ERROR "SCRIVORA_DEBIAN_BUILDFLAGS is for the program as shipped, not with the sanitizers or fuzzing")
  endif()
  find_program(SCRIVORA_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  scrivora_dpkg_buildflag(preprocessor_flags CPPFLAGS)
  scrivora_dpkg_buildflag(compile_flags CXXFLAGS)
  scrivora_dpkg_buildflag(link_flags LDFLAGS)
  set(SCRIVORA_HARDENING_COMPILE_FLAGS ${preprocessor_flags} ${compile_flags})
  set(SCRIVORA_HARDENING_LINK_FLAGS ${link_flags})
  message(STATUS "Debian hardening flags: ${SCRIVORA_HARDENING_COMPILE_FLAGS}; linking: ${SCRIVORA_HARDENING_LINK_FLAGS}")
endif()

function(scrivora_apply_debian_build_flags)
  if(NOT SCRIVORA_DEBIAN_BUILDFLAGS)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${SCRIVORA_HARDENING_COMPILE_FLAGS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${SCRIVORA_HARDENING_LINK_FLAGS})
    endif()
  endforeach()
endfunction()
