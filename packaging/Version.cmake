# SPDX-License-Identifier: GPL-3.0-or-later
# What version a source tree builds.
#
# project() in CMakeLists.txt holds the version of the release being made,
# and that release is the commit tagged v<version>. A tree at that tag builds
# "<version>"; a tree at any other commit builds "<version>~dev+g<commit>"
# (seven hex digits), which Debian and AppStream sort before the release and
# after the one before it, so a package of work in progress never shadows the
# release. A tree that cannot tell its commit builds "<version>~dev".
#
# How the tree knows its commit:
# - a source archive made by git archive: packaging/archive-commit.txt, whose
#   placeholders git archive fills in (export-subst in .gitattributes) with
#   the commit, its time, and the nearest v* tag as git describe names it
#   ("v1.1.0" exactly at the tag, "v1.1.0-3-g..." after it). This holds even
#   when the archive is kept in a repository of its own (a distribution's
#   packaging), whose commits are not ours;
# - a git clone (the tree is the top of its own work tree): git itself;
# - anything else (a copied folder, a tree inside some other repository):
#   neither, so "~dev" without a commit.

# kpl27_source_version(<source dir> <release version> <prefix>)
# Sets in the caller's scope:
#   <prefix>_VERSION  the version this tree builds
#   <prefix>_RELEASE  TRUE when the tree is the release commit itself
#   <prefix>_COMMIT   the commit (40 hex digits), or empty
#   <prefix>_TIME     the commit's time in seconds since 1970, or empty
#   <prefix>_DEPENDS  git's files that change when the tree moves to another
#                     commit (for CMAKE_CONFIGURE_DEPENDS), or empty
function(kpl27_source_version source_dir release prefix)
  set(commit "")
  set(time "")
  set(at_tag FALSE)
  set(depends "")

  find_package(Git QUIET)
  set(top "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C "${source_dir}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(top "")
    endif()
  endif()
  file(REAL_PATH "${source_dir}" source_real)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()

  # A source archive: the file git archive filled in.
  if(EXISTS "${source_dir}/packaging/archive-commit.txt")
    file(STRINGS "${source_dir}/packaging/archive-commit.txt" lines REGEX "^(commit|time|describe) ")
    foreach(line IN LISTS lines)
      if(line MATCHES "^commit ([0-9a-f]+)$")
        set(commit "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^time ([0-9]+)$")
        set(time "${CMAKE_MATCH_1}")
      elseif(line STREQUAL "describe v${release}")
        set(at_tag TRUE)
      endif()
    endforeach()
    string(LENGTH "${commit}" length)
    if(NOT length EQUAL 40)
      # Not filled in: a clone or a copy, not an archive.
      set(commit "")
      set(time "")
      set(at_tag FALSE)
    endif()
  endif()

  if(NOT commit AND top AND top STREQUAL source_real)
    macro(_kpl27_git out)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C "${source_dir}" ${ARGN}
                      OUTPUT_VARIABLE ${out} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endmacro()
    _kpl27_git(commit rev-parse --verify -q HEAD)
    if(commit)
      _kpl27_git(time log -1 --format=%ct HEAD)
      _kpl27_git(tags tag --points-at HEAD --list "v${release}")
      if(tags STREQUAL "v${release}")
        set(at_tag TRUE)
      endif()
    endif()
    # A commit, a checkout or a reset rewrites one of these.
    _kpl27_git(ref symbolic-ref -q HEAD)
    foreach(name HEAD logs/HEAD ${ref})
      _kpl27_git(path rev-parse --git-path ${name})
      if(path AND NOT IS_ABSOLUTE "${path}")
        set(path "${source_dir}/${path}")
      endif()
      if(path AND EXISTS "${path}")
        list(APPEND depends "${path}")
      endif()
    endforeach()
  endif()

  if(at_tag)
    set(version "${release}")
  elseif(commit)
    string(SUBSTRING "${commit}" 0 7 short)
    set(version "${release}~dev+g${short}")
  else()
    set(version "${release}~dev")
  endif()
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
  set(${prefix}_RELEASE ${at_tag} PARENT_SCOPE)
  set(${prefix}_COMMIT "${commit}" PARENT_SCOPE)
  set(${prefix}_TIME "${time}" PARENT_SCOPE)
  set(${prefix}_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

# Run as a script, it prints what a tree builds (the release test's view):
#   cmake -DSOURCE=<tree> -DRELEASE=<version> -P Version.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kpl27_source_version("${SOURCE}" "${RELEASE}" tree)
  message("version=${tree_VERSION}")
  message("release=${tree_RELEASE}")
  message("commit=${tree_COMMIT}")
  message("time=${tree_TIME}")
endif()
