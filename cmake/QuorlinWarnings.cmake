# Our own code builds with the usual warnings; third-party headers come in as
# system includes and stay quiet. Warnings stop the build only when
# QUORLIN_WARNINGS_AS_ERRORS is on (the development presets and CI turn it
# on): a build with every default never fails on a warning, whatever the
# compiler or optimiser finds.
option(QUORLIN_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" OFF)

function(quorlin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUORLIN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
  endif()
endfunction()
