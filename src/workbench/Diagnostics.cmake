# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(kpl27ui PRIVATE
  DebugPage.h DebugPage.cpp
  TracePage.h TracePage.cpp
  OnlineStateArt.h OnlineStateArt.cpp
  Reports.h Reports.cpp
  ReportLists.cpp
  ConfigurationSheet.cpp
)
