# Warnings are errors in our own code; third-party headers come in as system
# includes and stay quiet.
function(quorlin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-error=deprecated-declarations)
endfunction()
