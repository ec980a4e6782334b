# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(kpl27ui PRIVATE
  AccessControlPage.h AccessControlPage.cpp
  AccessControlPage_Device.cpp
  AccessControlPage_File.cpp
  CardScanBoxFormUnit.h CardScanBoxFormUnit.cpp
  AccessCardInputFormUnit.h AccessCardInputFormUnit.cpp
  MCardSettingFormUnit.h MCardSettingFormUnit.cpp
  CardViewFormUnit.h CardViewFormUnit.cpp
  BatchCardInputFormUnit.h BatchCardInputFormUnit.cpp
)
