# Install layout: the executable in bin/, the manual page in share/man/man1/,
# and any runtime module that the executable loads in lib/reelknit/.
# rk_install_files builds everything that is installed (make install uses
# it, so an install does not need the test suite built).
include(GNUInstallDirs)
set(RK_MODULE_INSTALL_DIR lib/reelknit)
add_custom_target(rk_install_files)

# For a runtime module loaded at run time: built with rk_install_files and
# installed where the executable looks for it.
function(rk_install_module target)
  add_dependencies(rk_install_files ${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${RK_MODULE_INSTALL_DIR})
endfunction()
