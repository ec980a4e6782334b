# SPDX-License-Identifier: GPL-3.0-or-later
# The end of a check of the tree run as a script (cmake -P): fails with a
# line that counts the faults and then each fault on a line of its own, or
# says what was checked.
#
#   kpl27_check_done(<list variable of faults> <what a fault is> <what passed>)
function(kpl27_check_done faults_var what passed)
  if(${faults_var})
    list(LENGTH ${faults_var} count)
    string(REPLACE ";" "\n  " shown "${${faults_var}}")
    message(FATAL_ERROR "${count} ${what}:\n  ${shown}")
  endif()
  message(STATUS "${passed}")
endfunction()
