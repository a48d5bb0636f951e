# Our own code compiles with -Wall -Wextra. Warnings stay warnings: they are
# fixed as they appear, but never stop a build. Generated records and
# third-party headers are included as system headers, so only our code is held
# to this.
function(mivolta_enable_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
