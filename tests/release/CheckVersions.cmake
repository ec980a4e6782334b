# SPDX-License-Identifier: GPL-3.0-or-later
# The one version, said alike everywhere it has to be written down again:
# NEWS.md's newest release is the one being made (and, at its tag, dated),
# the Ansible collection carries its number, and NEWS.md reads as the
# changelog and release notes are made from it.
#
#   cmake -DROOT=<tree> -DVERSION=<project version> -DRELEASE=<TRUE at the tag> -P CheckVersions.cmake
cmake_minimum_required(VERSION 3.25)
include(${ROOT}/packaging/News.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/TreeChecks.cmake)

set(faults "")
kpl27_read_news(${ROOT}/NEWS.md news)
if(NOT news_VERSION_0 STREQUAL VERSION)
  list(APPEND faults "NEWS.md's newest release is '${news_VERSION_0}', CMakeLists.txt makes ${VERSION}")
endif()
if(RELEASE AND NOT news_DATE_0)
  list(APPEND faults "NEWS.md gives ${VERSION}, tagged as released, no date")
endif()
file(STRINGS ${ROOT}/contrib/ansible/ansible_collections/kpl27/config/galaxy.yml galaxy REGEX "^version:")
if(NOT galaxy STREQUAL "version: ${VERSION}")
  list(APPEND faults "the Ansible collection's galaxy.yml says '${galaxy}', CMakeLists.txt makes ${VERSION}")
endif()

kpl27_check_done(faults "place(s) where the version disagrees"
                 "NEWS.md (${news_COUNT} releases) and galaxy.yml agree with ${VERSION}")
