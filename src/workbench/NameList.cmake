# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(kpl27ui PRIVATE
  NameListPage.h NameListPage.cpp
  NameListGridModel.h NameListGridModel.cpp
  NameListPage_Buttons.cpp
  NameListPage_File.cpp
)
