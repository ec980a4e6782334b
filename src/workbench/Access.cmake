target_sources(kpl27ui PRIVATE
  KPL27ConfigFrameUnit_Access.h KPL27ConfigFrameUnit_Access.cpp
  KPL27ConfigFrameUnit_AccessDevice.cpp
  KPL27ConfigFrameUnit_AccessFile.cpp
  CardScanBoxFormUnit.h CardScanBoxFormUnit.cpp
  AccessCardInputFormUnit.h AccessCardInputFormUnit.cpp
  MCardSettingFormUnit.h MCardSettingFormUnit.cpp
  CardViewFormUnit.h CardViewFormUnit.cpp
  BatchCardInputFormUnit.h BatchCardInputFormUnit.cpp
)
